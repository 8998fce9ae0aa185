/*
 * Prints the compose text to stderr and returns false, as no window opens.
 */
#include <app/first_versions.h>

#include <text/utf8.h>

namespace derur {

bool FirstMessageWindows::OpenComposeFromText(const WStr& text) {
  std::fprintf(stderr, "derur: compose: %s\n", WideToUtf8(text).c_str());
  return false;
}

}  // namespace derur
