#include <dialogs/account_sheet.h>

#include <algorithm>
#include <utility>

#include <dialogs/filter_page.h>
#include <settings/settings_catalogue.h>

namespace derur {

namespace {

WStr TextOf(const OptW& value) { return value ? *value : WStr(); }

std::uint32_t PortOf(int port) { return static_cast<std::uint32_t>(std::clamp(port, 0, 65535)); }

struct PageEntry {
  int id;
  const char16_t* caption;
};

constexpr PageEntry kPages[] = {
    {102, u"受信"},
    {134, u"送信"},
    {135, u"作成"},
    {154, u"ﾌｨﾙﾀ"},
    {167, u"接続"},
};

}  // namespace

ServerPage::ServerPage(int id, WStr caption, MailBox& account, DialogRunner& runner, SslChoice ssl)
    : DialogModel(id, std::move(caption)), account_(account), runner_(runner), ssl_(ssl) {}

void ServerPage::AddSsl(bool on) {
  AddCheck(kSsl, u"SSL").checked = on;
  Field& settings = AddButton(kSslSettings, u"設定");
  settings.sameRow = true;
  settings.enabled = on;
}

bool ServerPage::SslChanged(int id, std::uint32_t securePort, std::uint32_t plainPort) {
  if (id != kSsl) return false;
  const bool on = At(kSsl).checked;
  At(kPort).number = on ? securePort : plainPort;
  At(kSslSettings).enabled = on;
  return true;
}

bool ServerPage::SslPressed(int id) {
  if (id != kSslSettings) return false;
  SslDialog dialog(ssl_);
  runner_.Run(dialog);
  return true;
}

ReceivePage::ReceivePage(MailBox& account, DialogRunner& runner)
    : ServerPage(102, u"受信", account, runner, SslChoice{account.PopSSLType, account.PopSSLVerify}) {
  AddText(kName, u"ｱｶｳﾝﾄ名:").text = TextOf(account.Name);
  AddText(kServer, u"POPｻｰﾊﾞ:").text = TextOf(account.Server);
  AddNumber(kPort, u"ﾎﾟｰﾄ:", 65535).number = PortOf(account.Port);
  AddText(kUser, u"ﾕｰｻﾞ名:").text = TextOf(account.User);
  AddPassword(kPass, u"ﾊﾟｽﾜｰﾄﾞ:").text = TextOf(account.Pass);
  AddCheck(kApop, u"APOP").checked = account.APOP != 0;
  AddSsl(account.PopSSL != 0);
  AddCheck(kNoCyclic, u"巡回ﾁｪｯｸ対象外").checked = account.CyclicFlag != 0;
  AddCheck(kNoRetr, u"'RETR' を使わない").checked = account.NoRETR != 0;
}

void ReceivePage::Changed(int id) { SslChanged(id, 995, 110); }

void ReceivePage::Pressed(int id) { SslPressed(id); }

bool ReceivePage::Accept() {
  MailBox& a = account_;
  a.Name = At(kName).text;
  a.Server = At(kServer).text;
  a.Port = static_cast<int>(At(kPort).number);
  a.User = At(kUser).text;
  a.Pass = At(kPass).text;
  a.APOP = At(kApop).checked ? 1 : 0;
  a.PopSSL = At(kSsl).checked ? 1 : 0;
  a.PopSSLType = ssl_.type;
  a.PopSSLVerify = ssl_.verify;
  a.CyclicFlag = At(kNoCyclic).checked ? 1 : 0;
  a.NoRETR = At(kNoRetr).checked ? 1 : 0;
  // The next session resolves the server again and asks for a password
  // that is not stored.
  a.PopAddress = 0;
  a.TmpPass.reset();
  a.SmtpTmpPass.reset();
  return true;
}

SendPage::SendPage(MailBox& account, DialogRunner& runner)
    : ServerPage(134, u"送信", account, runner, SslChoice{account.SmtpSSLType, account.SmtpSSLVerify}),
      auth_{account.AuthUserPass, TextOf(account.SmtpUser), TextOf(account.SmtpPass)} {
  AddText(kUserName, u"本名:").text = TextOf(account.UserName);
  AddText(kAddress, u"ﾒｰﾙｱﾄﾞﾚｽ:").text = TextOf(account.MailAddress);
  AddText(kServer, u"SMTPｻｰﾊﾞ:").text = TextOf(account.SmtpServer);
  AddNumber(kPort, u"ﾎﾟｰﾄ:", 65535).number = PortOf(account.SmtpPort);
  AddCheck(kAuth, u"SMTP認証").checked = account.SmtpAuth != 0;
  Field& authSettings = AddButton(kAuthSettings, u"設定");
  authSettings.sameRow = true;
  authSettings.enabled = account.SmtpAuth != 0;
  AddCheck(kPopBeforeSmtp, u"POP before SMTP").checked = account.PopBeforeSmtp != 0;
  AddCheck(kCopyToSelf, u"送信時に自分宛てにｺﾋﾟｰを送信").checked = account.MyAddr2Bcc != 0;
  AddSsl(account.SmtpSSL != 0);
}

void SendPage::Changed(int id) {
  if (id == kAuth) At(kAuthSettings).enabled = At(kAuth).checked;
  SslChanged(id, 465, 25);
}

void SendPage::Pressed(int id) {
  if (SslPressed(id)) return;
  if (id == kAuthSettings) {
    SmtpAuthDialog dialog(auth_);
    runner_.Run(dialog);
  }
}

bool SendPage::Accept() {
  MailBox& a = account_;
  a.UserName = At(kUserName).text;
  a.MailAddress = At(kAddress).text;
  a.SmtpServer = At(kServer).text;
  a.SmtpPort = static_cast<int>(At(kPort).number);
  a.SmtpAuth = At(kAuth).checked ? 1 : 0;
  a.PopBeforeSmtp = At(kPopBeforeSmtp).checked ? 1 : 0;
  a.MyAddr2Bcc = At(kCopyToSelf).checked ? 1 : 0;
  a.SmtpSSL = At(kSsl).checked ? 1 : 0;
  a.SmtpSSLType = ssl_.type;
  a.SmtpSSLVerify = ssl_.verify;
  a.AuthUserPass = auth_.authUserPass;
  a.SmtpUser = auth_.user;
  a.SmtpPass = auth_.pass;
  a.SmtpAddress = 0;
  return true;
}

SignaturePage::SignaturePage(MailBox& account) : DialogModel(135, u"作成"), account_(account) {
  AddMultiLine(kSignature, u"署名:").text = TextOf(account.Signature);
}

bool SignaturePage::Accept() {
  account_.Signature = At(kSignature).text;
  return true;
}

DialUpPage::DialUpPage(MailBox& account, AppSettings& settings, std::optional<std::vector<WStr>> entries)
    : DialogModel(167, u"接続"), account_(account), settings_(settings), listed_(entries.has_value()) {
  const bool dialUp = account.RasMode != 0;
  AddRadio(kLan, u"LAN接続", 1).checked = !dialUp;
  AddRadio(kDialUp, u"ﾀﾞｲﾔﾙｱｯﾌﾟ", 1).checked = dialUp;
  Enable({kLan, kDialUp}, listed_);

  std::vector<WStr> choices = entries.value_or(std::vector<WStr>{});
  const WStr stored = TextOf(account.RasEntry);
  // An entry the device does not offer (now) stays the account's entry.
  if (!stored.empty() && std::find(choices.begin(), choices.end(), stored) == choices.end())
    choices.push_back(stored);
  choices.push_back(WStr());
  Field& entry = AddDropList(kEntry, u"接続先:", choices);
  entry.indent = 1;
  entry.index = static_cast<int>(std::find(entry.choices.begin(), entry.choices.end(), stored) - entry.choices.begin());
  shownEntry_ = entry.index;

  AddText(kUser, u"ﾕｰｻﾞID:").indent = 1;
  AddPassword(kPass, u"ﾊﾟｽﾜｰﾄﾞ:").indent = 1;
  AddCheck(kRedial, u"既に接続中の場合は接続し直す").checked = account.RasReCon != 0;
  At(kRedial).indent = 1;
  ShowCredentials();
  Follow();
}

WStr DialUpPage::SelectedEntry() const {
  const Field& entry = At(kEntry);
  return entry.index >= 0 ? entry.choices[static_cast<std::size_t>(entry.index)] : WStr();
}

void DialUpPage::ShowCredentials() {
  WStr user, pass;
  const WStr name = SelectedEntry();
  int record = name.empty() ? -1 : FindRasEntryInfo(settings_, name);
  if (record >= 0) {
    user = settings_.RasInfos[static_cast<std::size_t>(record)].RasUser;
    pass = settings_.RasInfos[static_cast<std::size_t>(record)].RasPass;
  }
  At(kUser).text = user;
  At(kPass).text = pass;
}

void DialUpPage::StoreCredentials() {
  if (shownEntry_ < 0) return;
  const WStr& name = At(kEntry).choices[static_cast<std::size_t>(shownEntry_)];
  if (name.empty()) return;
  SetRasEntryInfo(settings_, name, At(kUser).text, At(kPass).text);
}

void DialUpPage::Follow() {
  const Field& dial = At(kDialUp);
  const bool on = dial.checked && dial.enabled;
  At(kEntry).enabled = on;
  Enable({kUser, kPass, kRedial}, on && !SelectedEntry().empty());
}

void DialUpPage::Changed(int id) {
  if (id == kEntry) {
    StoreCredentials();
    shownEntry_ = At(kEntry).index;
    ShowCredentials();
  }
  Follow();
}

bool DialUpPage::Accept() {
  // Without the device's list nothing here could be changed: the account
  // keeps its mode, entry and credentials as they are.
  if (!listed_) return true;
  account_.RasMode = At(kDialUp).checked ? 1 : 0;
  account_.RasEntry = SelectedEntry();
  StoreCredentials();
  account_.RasReCon = At(kRedial).checked ? 1 : 0;
  return true;
}

std::optional<std::vector<WStr>> DialEntries(DialBackend* backend) {
  if (backend == nullptr) return std::nullopt;
  return backend->entries(100);
}

AccountSheetModel::AccountSheetModel(MailBox& account, AppSettings& settings, DialBackend* dial,
                                     MessageBoxService& messages, DialogRunner& runner)
    : SheetModel(u"ｱｶｳﾝﾄ設定"),
      account_(account),
      settings_(settings),
      dial_(dial),
      messages_(messages),
      runner_(runner) {}

int AccountSheetModel::PageCount() const { return static_cast<int>(std::size(kPages)); }

int AccountSheetModel::PageId(int index) const { return kPages[index].id; }

WStr AccountSheetModel::PageCaption(int index) const { return kPages[index].caption; }

int AccountSheetModel::PageIndex(int id) const {
  for (int i = 0; i < PageCount(); ++i)
    if (kPages[i].id == id) return i;
  return -1;
}

std::unique_ptr<DialogModel> AccountSheetModel::Create(int index) {
  switch (PageId(index)) {
    case 102: return std::make_unique<ReceivePage>(account_, runner_);
    case 134: return std::make_unique<SendPage>(account_, runner_);
    case 135: return std::make_unique<SignaturePage>(account_);
    case 154: return MakeFilterPage(account_, messages_, runner_);
    case 167: return std::make_unique<DialUpPage>(account_, settings_, DialEntries(dial_));
    default: return nullptr;
  }
}

}  // namespace derur
