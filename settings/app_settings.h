// The global options: one field per GENERAL key of "Dudo.ini", named after
// the key and holding its default until the file is read, and the few of the
// desktop program alone, at the end.
#pragma once

#include <array>
#include <vector>

#include <text/strings.h>

namespace derur {

// One record of the dial-up credential table (section RASINFO).
struct RasEntryInfo {
  WStr RasEntry, RasUser, RasPass;
};

struct AppSettings {
  WStr DataFileDir;  // with its separator appended when set
  int SocLog = 0;
  WStr FontName = u"ＭＳ ゴシック";
  int FontSize = 9;
  int FontWeight = 0;
  int FontItalic = 0;
  int FontCharset = 128;
  WStr LvFontName;
  int LvFontSize = 9;
  int LvFontWeight = 0;
  int LvFontItalic = 0;
  int LvFontCharset = 128;
  WStr HeadCharset = u"ISO-2022-JP";
  int HeadEncoding = 2;
  WStr BodyCharset = u"ISO-2022-JP";
  int BodyEncoding = 0;
  WStr TimeZone;
  WStr DateFormat = u"yyyy/MM/dd";
  WStr TimeFormat = u"HH:mm";
  int ShowTrayIcon = 1;
  int StartHide = 0;
  int MinsizeHide = 0;
  int CloseHide = 0;
  int TrayIconToggle = 0;
  int StartInit = 0;
  int LvDefSelectPos = 1;
  int LvAutoSort = 1;
  int LvSortItem = 3;
  int LvThreadView = 0;
  int LvStyle = 9;
  int LvStyleEx = 1056;
  int RecvScroll = 1;
  int SaveMsg = 1;
  int AutoSave = 1;
  int StertPass = 0;
  int ShowPass = 0;
  // Has no behaviour: its stored text is kept as it is and written back.
  OptW pw;
  std::array<int, 4> LvColSize{150, 100, 110, 50};
  std::array<int, 2> AddColSize{100, 100};
  int ShowHeader = 0;
  int ListGetLine = 100;
  int ListDownload = 0;
  int ListSaveMode = 2;
  int WordBreakFlag = 1;
  int EditWordBreakFlag = 1;
  int ViewShowDate = 0;
  int MstchCase = 0;
  int AllFind = 1;
  int SubjectFind = 0;
  int ESMTP = 0;
  WStr SendHelo;
  int SendMessageId = 1;
  int SendDate = 1;
  int SelectSendBox = 1;
  int PopBeforeSmtpIsLoginOnly = 1;
  int PopBeforeSmtpWait = 300;
  int AutoQuotation = 1;
  WStr QuotationChar = u">";
  int WordBreakSize = 70;
  int QuotationBreak = 1;
  WStr ReSubject = u"Re: ";
  WStr ReHeader = u"\r\n%f wrote:\r\n(%d)\r\n";
  WStr Bura = u"、。，．？！゛゜…‥・’”：；）〕］｝〉》」』】≫々ゝゞぁぃぅぇぉっゃゅょァィゥェォッャュョー";
  WStr Oida = u"‘“￥＄（［｛「〔《『【〈≪";
  WStr sBura = u",.?!%:;)]}｣｡､ﾞﾟ";
  WStr sOida = u"\\$([{｢";
  WStr CAFile = u"ca.pem";
  int IPCache = 1;
  int EncodeType = 0;
  int ShowNewMailMessgae = 1;
  int ShowNoMailMessage = 0;
  int ActiveNewMailMessgae = 1;
  int NewMailSound = 1;
  WStr NewMailSoundFile;
  int ExecEndSound = 0;
  WStr ExecEndSoundFile;
  int AutoCheck = 0;
  int AutoCheckTime = 10;
  int StartCheck = 0;
  int CheckAfterUpdate = 0;
  int SocIgnoreError = 0;
  int SendIgnoreError = 0;
  int CheckEndExec = 0;
  int CheckEndExecNoDelMsg = 1;
  int TimeoutInterval = 3;
  int ViewClose = 1;
  WStr ViewApp;
  WStr ViewAppCmdLine;
  WStr ViewFileSuffix = u"txt";
  WStr ViewFileHeader = u"From: %f\r\nTo: %t\r\nCc: %c\r\nSubject: %s\r\nDate: %d\r\n\r\n";
  int ViewAppClose = 0;
  int DefViewApp = 0;
  WStr EditApp;
  WStr EditAppCmdLine;
  WStr EditFileSuffix = u"txt";
  int DefEditApp = 0;
  WStr AttachPath = u"attach";
  int AttachWarning = 1;
  int AttachDelete = 1;
  WStr URLApp = u"iexplore.exe";
  int EnableLAN = 0;
  int RasCon = 1;
  int RasCheckEndDisCon = 1;
  int RasEndDisCon = 1;
  int RasNoCheck = 1;
  int RasWaitSec = 5;

  // The dial-up credential table; RasInfoCnt is its size.
  std::vector<RasEntryInfo> RasInfos;

  // Not in "Dudo.ini": the desktop program's own options (desktop_options.h).
  // 1: the account passwords are kept in the desktop keyring.
  int KeyringPasswords = 0;
  // 1 while entries of ours may be left in the keyring (the option was on,
  // and they could not all be removed yet): they are read and removed even
  // with the option off.
  int KeyringEntries = 0;
};

}  // namespace derur
