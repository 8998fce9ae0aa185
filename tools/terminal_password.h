// The password prompt of the command line: asked on the terminal without
// echo; with no terminal it counts as cancelled.
#pragma once

#include <functional>

#include <platform/ui_services.h>

namespace derur {

class TerminalPasswordPrompt : public PasswordPrompt {
 public:
  // beforeAsk runs first (progress written so far goes out before the prompt).
  explicit TerminalPasswordPrompt(std::function<void()> beforeAsk = {}) : beforeAsk_(std::move(beforeAsk)) {}
  std::optional<PasswordAnswer> ask(const PasswordRequest& request) override;

 private:
  std::function<void()> beforeAsk_;
};

}  // namespace derur
