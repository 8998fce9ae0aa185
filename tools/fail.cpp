/*
 * Lets a command report an error and set its exit status in one return statement.
 */
#include <iostream>

#include <tools/commands.h>

namespace derur {

int Fail(const std::string& text) {
  std::cerr << "derur-tool: " << text << '\n';
  return 1;
}

}  // namespace derur
