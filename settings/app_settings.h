// The global options (the GENERAL keys of "Dudo.ini") that the program uses so far.
#pragma once

#include <array>

#include <text/strings.h>

namespace derur {

struct AppSettings {
  WStr DataFileDir;
  int SocLog = 0;
  int ShowTrayIcon = 1;
  int StartHide = 0;
  int MinsizeHide = 0;
  int CloseHide = 0;
  int LvThreadView = 0;
  int AutoSave = 1;
  std::array<int, 4> LvColSize{150, 100, 110, 50};
  int ShowHeader = 0;
  int ListSaveMode = 2;
  int AutoCheck = 0;
  int AutoCheckTime = 10;
  int StartCheck = 0;
  WStr ViewFileSuffix = u"txt";
  WStr EditFileSuffix = u"txt";
  WStr AttachPath = u"attach";
  int AttachDelete = 1;
};

}  // namespace derur
