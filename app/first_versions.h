// Plain first versions of the parts start-up and exit call on, until the
// account sheet and the session driver take their place.
#pragma once

#include <cstdio>
#include <string>

#include <app/app_parts.h>

namespace derur {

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
