// In its own file, so that the compiler never sees new and delete of this
// replacement inlined together with the standard ones.
#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace {
long g_allocationsLeft = -1;
long g_failOneAfter = -1;
}

namespace derur::test {
void FailAllocationsAfter(long n) { g_allocationsLeft = n; }
bool AllocationCountRanOut() { return g_allocationsLeft == 0; }
void FailOneAllocationAfter(long n) { g_failOneAfter = n; }
}  // namespace derur::test

void* operator new(std::size_t size) {
  if (g_allocationsLeft == 0) throw std::bad_alloc();
  if (g_failOneAfter == 0) {
    g_failOneAfter = -1;
    throw std::bad_alloc();
  }
  if (g_failOneAfter > 0) --g_failOneAfter;
  if (g_allocationsLeft > 0) --g_allocationsLeft;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
