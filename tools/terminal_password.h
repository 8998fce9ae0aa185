// The password prompt of the command line: asked on the terminal without
// echo; with no terminal it counts as cancelled.
#pragma once

#include <platform/ui_services.h>

namespace derur {

class TerminalPasswordPrompt : public PasswordPrompt {
 public:
  std::optional<PasswordAnswer> ask(const PasswordRequest& request) override;
};

}  // namespace derur
