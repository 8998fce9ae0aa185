// Plain first versions of the parts start-up and exit call on, until the
// session driver takes their place.
#pragma once

#include <cstdio>
#include <string>

#include <app/app_parts.h>

namespace derur {

class FirstSessionControl : public SessionControl {
 public:
  void EndForExit() override {}
  void CheckAll() override {}
  void AutoCheckTick() override {}
};

}  // namespace derur
