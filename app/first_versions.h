// Plain first versions of the parts start-up and exit call on, until the
// compose window, the account sheet and the session driver take their place.
#pragma once

#include <cstdio>
#include <string>

#include <app/app_parts.h>

namespace derur {

// Reports what a compose window would open, on stderr.
class FirstMessageWindows : public MessageWindows {
 public:
  bool OpenComposeFromText(const WStr& text) override;
  void CloseAll() override {}
};

class FirstAccountSheet : public AccountSheet {
 public:
  bool Edit(MailBoxTable&, int) override { return false; }
};

class FirstSessionControl : public SessionControl {
 public:
  void EndForExit() override {}
  void CheckAll() override {}
  void AutoCheckTick() override {}
};

}  // namespace derur
