// What the fuzz targets share: a property that does not hold aborts, so
// libFuzzer and the replay test both stop on the input and name it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <text/strings.h>

inline void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// The input's bytes as UTF-16 units in host order; an odd last byte goes.
inline derur::WStr AsUtf16(std::string_view bytes) {
  derur::WStr units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  return units;
}
