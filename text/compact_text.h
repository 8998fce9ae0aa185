// Text that may be absent, held in one pointer. A mail item holds about
// twenty such texts and a box holds a hundred thousand items, so each
// std::optional<std::u16string> (40 bytes, most of them absent) weighs far
// more than its text. Null and empty stay different values.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <text/strings.h>

namespace derur {

// Null, or a heap block of its length and its units. Empty texts share one
// static block, so setting a text to empty never allocates. Copies are deep.
template <typename C>
class CompactOpt {
 public:
  using String = std::basic_string<C>;
  using View = std::basic_string_view<C>;
  using Opt = std::optional<String>;

  CompactOpt() noexcept = default;
  CompactOpt(std::nullopt_t) noexcept {}
  CompactOpt(View text) : block_(Make(text)) {}
  CompactOpt(const String& text) : CompactOpt(View(text)) {}
  CompactOpt(const C* text) : CompactOpt(View(text)) {}
  CompactOpt(const Opt& text) : block_(text ? Make(*text) : nullptr) {}
  CompactOpt(const CompactOpt& other) : block_(other ? Make(*other) : nullptr) {}
  CompactOpt(CompactOpt&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  ~CompactOpt() { Free(block_); }

  // One assignment for every source: the new value is built first, so a
  // failed allocation leaves the old value.
  CompactOpt& operator=(CompactOpt other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }

  bool has_value() const noexcept { return block_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }

  // The text; only when set.
  View operator*() const noexcept {
    std::uint32_t size;
    std::memcpy(&size, block_, sizeof size);
    return View(reinterpret_cast<const C*>(block_ + kHeader), size);
  }
  struct Arrow {
    View text;
    const View* operator->() const noexcept { return &text; }
  };
  Arrow operator->() const noexcept { return Arrow{**this}; }

  // Where the text lives, without reading it: a long loop asks for it ahead.
  const void* block() const noexcept { return block_; }

  // The text, or empty when null.
  View view() const noexcept { return block_ ? **this : View(); }
  String value_or(View otherwise) const { return String(block_ ? **this : otherwise); }
  void reset() noexcept { *this = CompactOpt(); }

  // The thin way into code that takes std::optional.
  operator Opt() const { return block_ ? Opt(std::in_place, **this) : std::nullopt; }

  // Comparisons follow std::optional's: null equals only null. Each source
  // has its own overload so none needs a conversion that allocates.
  friend bool operator==(const CompactOpt& a, const CompactOpt& b) noexcept {
    return a ? (b && *a == *b) : !b;
  }
  friend bool operator==(const CompactOpt& a, const Opt& b) noexcept { return a ? (b && *a == View(*b)) : !b; }
  friend bool operator==(const CompactOpt& a, View b) noexcept { return a && *a == b; }
  friend bool operator==(const CompactOpt& a, const String& b) noexcept { return a && *a == View(b); }
  friend bool operator==(const CompactOpt& a, const C* b) noexcept { return a && *a == View(b); }
  friend bool operator==(const CompactOpt& a, std::nullopt_t) noexcept { return !a; }

 private:
  // The length, then the units; nothing else.
  static constexpr std::size_t kHeader = sizeof(std::uint32_t);
  alignas(std::uint32_t) static inline const char kEmpty[kHeader] = {};

  static char* Make(View text) {
    if (text.empty()) return const_cast<char*>(kEmpty);
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("CompactOpt");
    const auto size = static_cast<std::uint32_t>(text.size());
    auto* block = static_cast<char*>(::operator new(kHeader + text.size() * sizeof(C)));
    std::memcpy(block, &size, sizeof size);
    std::memcpy(block + kHeader, text.data(), text.size() * sizeof(C));
    return block;
  }
  static void Free(char* block) noexcept {
    if (block != nullptr && block != kEmpty) ::operator delete(block);
  }

  char* block_ = nullptr;
};

// A text that may be absent, as the store keeps it (see OptW for the rest).
using CompactOptW = CompactOpt<char16_t>;

// Absent or empty: both mean "not set".
template <typename C>
bool IsEmpty(const CompactOpt<C>& text) noexcept {
  return !text || text->empty();
}

}  // namespace derur
