#include <pop3/pop3_login.h>

#include <mime/md5.h>
#include <net/socket_session.h>
#include <pop3/pop3_commands.h>
#include <text/code_page.h>

namespace derur {

namespace {

// A line break or NUL would end the command early and start another one.
bool Unsafe(WView text) { return text.find_first_of(WView(u"\r\n\0", 3)) != WView::npos; }

int Send(SessionLink& link, const WStr& command, WStr& error) {
  if (link.SendWide(command) != 0) return Pop3Fail(error, kPop3SendFailed);
  return 0;
}

// Step 0's answer to a greeting, or to the reply of STLS once it is done.
int AnswerGreeting(SessionLink& link, std::string_view line, WStr& error, MailBox& box, Pop3SessionState& state) {
  state.fullDownload = false;
  state.noUidl = box.NoUIDL != 0;
  if (!IsPositiveReply(line)) return Pop3FailWithReply(error, u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n", line);
  if (IsEmpty(box.User)) return Pop3Fail(error, u"ﾕｰｻﾞ名が設定されていません");
  if (Unsafe(*box.User)) return Pop3Fail(error, u"ﾕｰｻﾞ名に改行などの使えない文字が含まれています");
  if (!state.stlsDone && box.PopSSL != 0 && box.PopSSLType == 4) {
    link.Progress(u"STLS");
    if (Send(link, u"STLS\r\n", error) != 0) return kPop3Failed;
    return kPop3StlsSent;
  }
  state.password = !IsEmpty(box.Pass) ? *box.Pass : !IsEmpty(box.TmpPass) ? *box.TmpPass : link.PromptedPassword();
  if (state.password.empty()) return Pop3Fail(error, u"ﾊﾟｽﾜｰﾄﾞが設定されていません");
  // APOP sends only a digest of it.
  if (box.APOP == 0 && Unsafe(state.password))
    return Pop3Fail(error, u"ﾊﾟｽﾜｰﾄﾞに改行などの使えない文字が含まれています");
  if (box.APOP != 0) {
    std::string command = BuildApopCommand(state.greeting, *box.User, state.password);
    if (command.empty()) return Pop3Fail(error, u"APOPに対応していないｻｰﾊﾞです");
    link.Progress(u"APOP ****");
    if (link.SendText(command) != 0) return Pop3Fail(error, kPop3SendFailed);
    return kPop3PassSent;
  }
  WStr user = u"USER " + *box.User;
  link.Progress(user);
  if (Send(link, user + u"\r\n", error) != 0) return kPop3Failed;
  return kPop3UserSent;
}

}  // namespace

bool IsPositiveReply(std::string_view line) {
  return line.size() >= 3 && line[0] == '+' && (line[1] == 'O' || line[1] == 'o') && (line[2] == 'K' || line[2] == 'k');
}

std::string BuildApopCommand(std::string_view greeting, const WStr& user, const WStr& password) {
  // Both searches run from the end: "+OK <a> ready <1.2@h>" gives "<1.2@h>". The brackets stay in,
  // since the digest covers them.
  std::size_t open = greeting.rfind('<');
  if (open == std::string_view::npos) return {};
  std::size_t close = greeting.rfind('>');
  if (close == std::string_view::npos || close < open) return {};
  std::string_view stamp = greeting.substr(open, close - open + 1);
  // RFC 1939: a msg-id, printable ASCII with an "@" in it.
  bool at = false;
  // Looks only between the brackets; "<>" skips the loop and fails for want of an "@".
  for (std::size_t i = 1; i + 1 < stamp.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(stamp[i]);
    if (c < 0x21 || c > 0x7E || c == '<' || c == '>') return {};
    at = at || c == '@';
  }
  if (!at) return {};
  std::string input(stamp);
  input += SystemCodePage::ToNarrow(password);
  return "APOP " + SystemCodePage::ToNarrow(user) + " " + DigestToHex(Md5(input)) + "\r\n";
}

int Pop3Login(SessionLink& link, std::string_view line, WStr& error, MailBox& box, Pop3SessionState& state) {
  if (link.SocLog()) link.ProgressLine(line);
  switch (link.ProtoStep()) {
    case kPop3WaitGreeting:
      state.stlsDone = false;
      state.greeting.assign(line);
      return AnswerGreeting(link, line, error, box, state);
    case kPop3StlsSent:
      // A refused STLS ends the login; it does not go on to USER without encryption.
      if (!IsPositiveReply(line)) return Pop3FailWithReply(error, u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n", line);
      if (!link.UpgradeToSecure(line, error)) return kPop3Failed;
      // Must be set before the call below, or STLS would be sent again.
      state.stlsDone = true;
      return AnswerGreeting(link, line, error, box, state);
    case kPop3UserSent: {
      if (!IsPositiveReply(line)) return Pop3FailWithReply(error, u"ｱｶｳﾝﾄが受け付けられませんでした\n\n", line);
      link.Progress(u"PASS ****");
      if (Send(link, u"PASS " + state.password + u"\r\n", error) != 0) return kPop3Failed;
      return kPop3PassSent;
    }
    case kPop3PassSent:
      if (IsPositiveReply(line)) return kPop3LoggedIn;
      return Pop3FailWithReply(error, u"ﾕｰｻﾞ名かﾊﾟｽﾜｰﾄﾞが間違っています\n\n", line);
    default:
      return kPop3LoggedIn;
  }
}

}  // namespace derur
