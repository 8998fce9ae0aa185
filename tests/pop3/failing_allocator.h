// A global operator new that can be told to fail, so every allocation of a
// routine can be made to fail in turn.
#pragma once

namespace derur::test {

// The next n allocations succeed, every later one throws std::bad_alloc;
// a negative n never fails.
void FailAllocationsAfter(long n);
// True when the armed count ran out: an allocation failed, or would have.
bool AllocationCountRanOut();
// The allocation after the next n fails once; the others succeed (so the
// failure path itself can still allocate).
void FailOneAllocationAfter(long n);

}  // namespace derur::test
