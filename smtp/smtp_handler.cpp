#include <smtp/smtp_handler.h>

#include <algorithm>
#include <iterator>
#include <new>

#include <message/address_list.h>
#include <mime/md5.h>
#include <mime/transfer_encoding.h>
#include <net/socket_session.h>
#include <store/local_boxes.h>
#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {

namespace {

// Negative results are outcomes, not steps: OnLine tests for them before it stores a result as the
// next step, so no step may share these values.
constexpr int kFailed = -2;
// Everything was sent and only QUIT failed: the session ends without a word.
constexpr int kEndQuietly = -3;

// One reply may not go on for ever: each of its lines restarts the time-out.
constexpr int kMaxReplyLines = 1000;
constexpr std::size_t kMaxReplyBytes = 64 * 1024;

constexpr char16_t kNoSender[] = u"送信元ﾒｰﾙｱﾄﾞﾚｽが正しく設定されていません";
constexpr char16_t kNoRecipient[] = u"送信先が設定されていません";
constexpr char16_t kNoPassword[] = u"ﾊﾟｽﾜｰﾄﾞが設定されていません";
constexpr char16_t kSendFailed[] = u"送信に失敗しました";
constexpr char16_t kLoginFailed[] = u"SMTPｻｰﾊﾞのﾛｸﾞｲﾝに失敗しました\n\n";
constexpr char16_t kBadReply[] = u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n";
constexpr char16_t kNoAccount[] = u"ｱｶｳﾝﾄが指定されていません";
constexpr char16_t kNoStartTls[] = u"STARTTLSに対応していないｻｰﾊﾞです";
constexpr char16_t kLoginNotOffered[] =
    u"ｻｰﾊﾞがAUTH LOGINに対応していません\n暗号化されていない接続ではﾊﾟｽﾜｰﾄﾞを送信しません";
constexpr char16_t kPlainNotOffered[] =
    u"ｻｰﾊﾞがAUTH PLAINに対応していません\n暗号化されていない接続ではﾊﾟｽﾜｰﾄﾞを送信しません";
// A line break would end the command early and start another one.
constexpr char16_t kBadSender[] = u"送信元ﾒｰﾙｱﾄﾞﾚｽに改行などの使えない文字が含まれています";
constexpr char16_t kBadRecipient[] = u"送信先ﾒｰﾙｱﾄﾞﾚｽに改行などの使えない文字が含まれています";
constexpr char16_t kBadUser[] = u"ﾕｰｻﾞ名に改行などの使えない文字が含まれています";
constexpr char16_t kBadHelo[] = u"HELOのﾄﾞﾒｲﾝ名に改行などの使えない文字が含まれています";

int FailWith(WStr& error, WView text) {
  SetErrorText(error, text);
  return kFailed;
}

int FailWithReply(WStr& error, WView heading, std::string_view reply) {
  SetErrorWithReply(error, heading, reply);
  return kFailed;
}

bool Unsafe(WView text) {
  // The length is given because the NUL belongs to the searched set; without it the literal would
  // end there and a NUL in the text would pass.
  return text.find_first_of(WView(u"\r\n\0", 3)) != WView::npos;
}

// The text of an EHLO line after its code and the blanks or "-" after it.
std::string_view AfterCode(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] != ' ' && line[i] != '-') ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '-')) ++i;
  return line.substr(i);
}

// Reports the command, then sends it with CR LF.
int Command(SessionLink& link, std::string_view command, int next, WStr& error) {
  link.Progress(SystemCodePage::ToWide(command));
  if (link.SendText(std::string(command) + "\r\n") != 0) return FailWith(error, kSendFailed);
  // The next step is only returned here. OnLine stores it after the whole answer succeeded, so a
  // failed send leaves the link's step as it was.
  return next;
}

// A secret goes out; the report says only what it was.
int Secret(SessionLink& link, const std::string& line, WView report, int next, WStr& error) {
  link.Progress(WStr(report));
  if (link.SendText(line + "\r\n") != 0) return FailWith(error, kSendFailed);
  return next;
}

// QUIT after the last item was accepted. Its failure is no failure of the
// session: nothing is left to send.
int Quit(SessionLink& link) {
  link.Progress(u"QUIT");
  return link.SendText("QUIT\r\n") == 0 ? kSmtpQuitSent : kEndQuietly;
}

// An angle bracket would close the path early and a blank would end it,
// so what follows would go out as parameters of the server's choosing
// ("RCPT TO:<bob@x>NOTIFY=NEVER>").
bool UnsafeAddress(WView address) {
  return Unsafe(address) || address.find_first_of(u"<> \t") != WView::npos;
}

// keyword + ":<" + address + ">" and the parameters, reported as sent.
int AddressCommand(SessionLink& link, std::string_view keyword, WView address, WView badText, int next,
                   WStr& error, std::string_view parameters = {}) {
  if (UnsafeAddress(address)) return FailWith(error, badText);
  return Command(link, std::string(keyword) + ":<" + SystemCodePage::ToNarrow(address) + ">" + std::string(parameters),
                 next, error);
}

bool HasRecipient(const MailItem& item) { return !IsEmpty(item.To) || !IsEmpty(item.Cc) || !IsEmpty(item.Bcc); }

}  // namespace

int SmtpReplyCode(std::string_view line) {
  if (line.size() < 3) return kSmtpMalformedReply;
  int code = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return kSmtpMalformedReply;
    code = code * 10 + (line[i] - '0');
  }
  if (line.size() > 3 && line[3] == '-') return -1;
  if (line.size() > 3 && line[3] != ' ') return kSmtpMalformedReply;
  return code == 0 ? 400 : code;
}

unsigned AuthMechsOf(std::string_view line) {
  std::string_view rest = AfterCode(line);
  if (!StartsWithNoCase(rest, "AUTH")) return 0;
  unsigned mechs = 0;
  std::size_t i = 0;
  while (i < rest.size() && rest[i] != ' ' && rest[i] != '=') ++i;
  while (i < rest.size()) {
    while (i < rest.size() && (IsBlank(rest[i]) || rest[i] == '=')) ++i;
    std::size_t end = i;
    while (end < rest.size() && !IsBlank(rest[end])) ++end;
    std::string_view word = rest.substr(i, end - i);
    if (StartsWithNoCase(word, "CRAM-MD5")) mechs |= 1u << kAuthCramMd5;
    if (StartsWithNoCase(word, "LOGIN")) mechs |= 1u << kAuthLogin;
    if (StartsWithNoCase(word, "PLAIN")) mechs |= 1u << kAuthPlain;
    i = end;
  }
  return mechs;
}

void ReadAuthLine(std::string_view line, int& mech) {
  unsigned mechs = AuthMechsOf(line);
  // Best first: the lowest mechanism number named wins.
  for (int m : {kAuthCramMd5, kAuthLogin, kAuthPlain}) {
    if ((mechs & (1u << m)) != 0) {
      if (m < mech) mech = m;
      return;
    }
  }
}

bool AnnouncesStartTls(std::string_view line) { return StartsWithNoCase(AfterCode(line), "STARTTLS"); }

bool Announces8BitMime(std::string_view line) {
  std::string_view rest = AfterCode(line);
  return StartsWithNoCase(rest, "8BITMIME") && (rest.size() == 8 || IsBlank(rest[8]));
}

// Skips the three-digit code and the blanks, decodes the challenge, and answers with the Base64
// form of the user name, a space and the hex HMAC-MD5 digest.
std::string CramMd5Answer(std::string_view challengeLine, std::string_view user, std::string_view password) {
  std::size_t i = std::min<std::size_t>(3, challengeLine.size());
  while (i < challengeLine.size() && IsBlank(challengeLine[i])) ++i;
  std::string challenge = Base64Decode(challengeLine.substr(i));
  // Cuts the challenge at its first NUL. Without one, find gives npos and the minimum keeps the
  // full size.
  challenge.resize(std::min(challenge.size(), challenge.find('\0')));
  std::string response(user);
  response += ' ';
  response += DigestToHex(HmacMd5(challenge, password));
  return Base64Encode(response);
}

// The returned function owns the directory but only refers to fs and table, so both must outlive
// it.
std::function<bool()> SendBoxSaver(FileSystem& fs, std::string dataDir, const MailBoxTable& table) {
  return [&fs, dir = std::move(dataDir), &table] { return SaveSendBox(fs, dir, table); };
}

// The table, the rows and the objects ctx refers to are held by reference and must outlive the
// handler.
SmtpHandler::SmtpHandler(MailBoxTable& table, ListRows& rows, OutgoingContext ctx,
                         std::function<bool()> saveSendBox)
    : table_(table), rows_(rows), ctx_(ctx), saveSendBox_(std::move(saveSendBox)) {}

void SmtpHandler::Begin() {
  account_ = nullptr;
  item_.reset();
  afterSendStep_ = kSmtpWaitSentLast;
  authEhlo_ = false;
  authMech_ = kAuthNoneAnnounced;
  authAnnounced_ = 0;
  tlsOffered_ = false;
  tlsStarted_ = false;
  eightBitMime_ = false;
  eightBitBody_ = false;
  ehloRefusals_ = 0;
  domain_.clear();
  rcpts_.clear();
  rcptSent_ = 0;
  replyLines_ = 0;
  replyBytes_ = 0;
}

// Begin runs first, so a refused item leaves account_ null and OnLine then ignores whatever the
// server sends.
bool SmtpHandler::Prepare(MailBox& account, ItemPtr item, int afterSendStep, WStr& error) {
  Begin();
  if (!item || !HasRecipient(*item)) {
    SetErrorText(error, kNoRecipient);
    return false;
  }
  account_ = &account;
  item_ = std::move(item);
  // Any value other than kSmtpWaitSentMore becomes the single-item ending, so SendText can only
  // lead to one of the two steps.
  afterSendStep_ = afterSendStep == kSmtpWaitSentMore ? kSmtpWaitSentMore : kSmtpWaitSentLast;
  return true;
}

bool SmtpHandler::OnLine(SessionLink& link, std::string_view line, WStr& error, MailBox&, bool shown) {
  if (account_ == nullptr) return false;
  link.ProgressLine(line);
  int& step = link.ProtoStep();
  if (step == kSmtpWaitEhlo) {
    if (authEhlo_) {
      ReadAuthLine(line, authMech_);
      authAnnounced_ |= AuthMechsOf(line);
    }
    if (AnnouncesStartTls(line)) tlsOffered_ = true;
    if (Announces8BitMime(line)) eightBitMime_ = true;
  }
  int code = SmtpReplyCode(line);
  int next = kFailed;
  try {
    if (code == kSmtpMalformedReply) {
      // After QUIT nothing more is asked of the server.
      if (step == kSmtpQuitSent) return true;
      next = FailWithReply(error, kBadReply, line);
    } else if (code < 0) {
      ++replyLines_;
      replyBytes_ += line.size() + 2;
      if (replyLines_ < kMaxReplyLines && replyBytes_ <= kMaxReplyBytes) return true;
      // After QUIT everything is done; only the close was still awaited.
      next = step == kSmtpQuitSent ? kEndQuietly : FailWithReply(error, kBadReply, line);
    } else {
      replyLines_ = 0;
      replyBytes_ = 0;
      next = Dispatch(link, step, code, line, error, shown);
    }
  } catch (const std::bad_alloc&) {
    next = FailWith(error, u"ﾒﾓﾘ確保に失敗しました");
  }
  if (next == kEndQuietly) {
    account_ = nullptr;
    error.clear();
    return false;
  }
  if (next == kFailed) {
    link.SendText("QUIT\r\n");
    MarkFailed(link, shown);
    return false;
  }
  step = next;
  return true;
}

int SmtpHandler::Dispatch(SessionLink& link, int step, int code, std::string_view line, WStr& error, bool shown) {
  // The lines after QUIT ask nothing of the account.
  if (step == kSmtpQuitSent) return step;
  // The account record may have gone while the session ran.
  if (AccountStillThere()) return Step(link, step, code, line, error, shown);
  // The text went out before: its outcome is recorded all the same. The
  // next item of a deleted account cannot be looked up, so QUIT follows.
  if (step == kSmtpWaitSentMore || step == kSmtpWaitSentLast)
    return Step(link, kSmtpWaitSentLast, code, line, error, shown);
  return FailWith(error, kNoAccount);
}

// Compares addresses only and never follows account_, so it also works when the record it pointed
// to is gone.
bool SmtpHandler::AccountStillThere() const {
  for (int i = kFirstAccount; i < table_.BoxCount(); ++i)
    if (&table_[i] == account_) return true;
  return false;
}

int SmtpHandler::Step(SessionLink& link, int step, int code, std::string_view line, WStr& error, bool shown) {
  if (step >= kSmtpWaitRset && step <= kSmtpWaitSentLast && !item_)
    return FailWith(error, u"ｱｲﾃﾑ情報を取得できませんでした");
  switch (step) {
    case kSmtpWaitGreeting:
      return AnswerGreeting(link, code, line, error, false);
    case kSmtpWaitStartTls:
      return AnswerGreeting(link, code, line, error, true);
    case kSmtpWaitEhlo:
      return AnswerEhlo(link, code, line, error);
    case kSmtpWaitCramChallenge: {
      if (code >= 400) return FailWithReply(error, kLoginFailed, line);
      WStr user, password;
      if (!Credentials(link, user, password)) return FailWith(error, kNoPassword);
      if (Unsafe(user)) return FailWith(error, kBadUser);
      std::string answer =
          CramMd5Answer(line, SystemCodePage::ToNarrow(user), SystemCodePage::ToNarrow(password));
      return Secret(link, answer, u"ﾊﾟｽﾜｰﾄﾞ送信", kSmtpWaitHelloOrAuth, error);
    }
    case kSmtpWaitLoginUser: {
      if (code >= 400) return FailWithReply(error, kLoginFailed, line);
      WStr user, password;
      Credentials(link, user, password);
      if (Unsafe(user)) return FailWith(error, kBadUser);
      return Secret(link, Base64Encode(SystemCodePage::ToNarrow(user)), u"ﾕｰｻﾞ名送信", kSmtpWaitLoginPassword,
                    error);
    }
    case kSmtpWaitLoginPassword: {
      if (code >= 400) return FailWithReply(error, kLoginFailed, line);
      WStr user, password;
      if (!Credentials(link, user, password)) return FailWith(error, kNoPassword);
      return Secret(link, Base64Encode(SystemCodePage::ToNarrow(password)), u"ﾊﾟｽﾜｰﾄﾞ送信", kSmtpWaitHelloOrAuth,
                    error);
    }
    case kSmtpWaitHelloOrAuth:
      if (code < 400) return Command(link, "RSET", kSmtpWaitRset, error);
      if (authEhlo_) return FailWithReply(error, kLoginFailed, line);
      return FailWithReply(error, u"HELOに失敗しました\n送信元ﾒｰﾙｱﾄﾞﾚｽが正しく設定されているか確認してください\n\n",
                           line);
    case kSmtpWaitRset:
      if (code >= 400) return FailWithReply(error, u"RSETに失敗しました\n\n", line);
      if (IsEmpty(account_->MailAddress)) return FailWith(error, kNoSender);
      // Without 8BITMIME an 8bit body goes quoted-printable instead.
      eightBitBody_ = eightBitMime_ && BodyEncodingOf(*item_, ctx_.settings) == 1;
      return AddressCommand(link, "MAIL FROM", *account_->MailAddress, kBadSender, kSmtpWaitMailFrom, error,
                            eightBitBody_ ? " BODY=8BITMIME" : "");
    case kSmtpWaitMailFrom: {
      const MailBox& a = *account_;
      if (code >= 400)
        return FailWithReply(
            error, u"MAIL FROMに失敗しました\n送信元ﾒｰﾙｱﾄﾞﾚｽが正しく設定されているか確認してください\n\n", line);
      if (!HasRecipient(*item_)) return FailWith(error, kNoRecipient);
      // Entries without an address are left out, since "RCPT TO:<>" names nobody.
      rcpts_.clear();
      auto add = [this](const OptW& list) {
        if (IsEmpty(list)) return;
        std::vector<WStr> addresses = ListAddresses(*list);
        rcpts_.insert(rcpts_.end(), std::make_move_iterator(addresses.begin()),
                      std::make_move_iterator(addresses.end()));
      };
      add(item_->To);
      add(item_->Cc);
      add(item_->Bcc);
      if (a.MyAddr2Bcc != 0) add(!IsEmpty(a.BccAddr) ? a.BccAddr : a.MailAddress);
      rcptSent_ = 0;
      return SendNextRcpt(link, error);
    }
    case kSmtpWaitRcpt:
      if (code >= 400)
        return FailWithReply(
            error, u"RCPT TOに失敗しました\n送信先ﾒｰﾙｱﾄﾞﾚｽが正しく設定されているか確認してください\n\n", line);
      return SendNextRcpt(link, error);
    case kSmtpWaitData:
      if (code >= 400) return FailWithReply(error, u"DATAに失敗しました\n\n", line);
      return SendText(link, error);
    case kSmtpWaitSentMore:
      if (code >= 400) return FailWithReply(error, u"ﾒｰﾙ送信に失敗しました\n\n", line);
      {
        ItemPtr sent = item_;
        MarkSent(link, shown);
        return NextItem(link, error, sent);
      }
    case kSmtpWaitSentLast:
      if (code >= 400) return FailWithReply(error, u"ﾒｰﾙ送信に失敗しました\n\n", line);
      // Accepted is sent: a QUIT that fails later must not undo it.
      MarkSent(link, shown);
      return Quit(link);
    default:
      return step;
  }
}

bool SmtpHandler::StartTlsConfigured() const { return account_->SmtpSSL != 0 && account_->SmtpSSLType == 4; }

int SmtpHandler::AnswerGreeting(SessionLink& link, int code, std::string_view line, WStr& error,
                                bool afterStartTls) {
  const MailBox& a = *account_;
  if (code >= 400) return FailWithReply(error, kBadReply, line);
  if (IsEmpty(a.MailAddress)) return FailWith(error, kNoSender);
  WStr domain;
  if (!ctx_.settings.SendHelo.empty()) {
    domain = ctx_.settings.SendHelo;
  } else {
    std::size_t at = a.MailAddress->find(u'@');
    if (at == WStr::npos || at + 1 == a.MailAddress->size()) return FailWith(error, kNoSender);
    domain = a.MailAddress->substr(at + 1);
  }
  if (Unsafe(domain)) return FailWith(error, ctx_.settings.SendHelo.empty() ? kBadSender : kBadHelo);
  domain_ = SystemCodePage::ToNarrow(domain);
  // The upgrade comes before the new EHLO, so that the greeting, the announcements and the login
  // all travel over the secure link. The refusal count starts again for it.
  if (afterStartTls) {
    if (!link.UpgradeToSecure(line, error)) return kFailed;
    tlsStarted_ = true;
    ehloRefusals_ = 0;
  }
  return SendHello(link, StartTlsConfigured() || a.SmtpAuth != 0 || ctx_.settings.ESMTP != 0, error);
}

// Every EHLO starts reading the AUTH and STARTTLS lines afresh.
int SmtpHandler::SendHello(SessionLink& link, bool ehlo, WStr& error) {
  authEhlo_ = ehlo && account_->SmtpAuth != 0;
  if (authEhlo_) {
    authMech_ = kAuthNoneAnnounced;
    authAnnounced_ = 0;
  }
  tlsOffered_ = false;
  eightBitMime_ = false;
  return Command(link, (ehlo ? "EHLO " : "HELO ") + domain_, ehlo ? kSmtpWaitEhlo : kSmtpWaitHelloOrAuth, error);
}

int SmtpHandler::AnswerEhlo(SessionLink& link, int code, std::string_view line, WStr& error) {
  const MailBox& a = *account_;
  bool tlsPending = StartTlsConfigured() && !tlsStarted_;
  if (code >= 400) {
    // Once more when EHLO is asked for, then HELO: a server that keeps
    // refusing must not keep the dialogue going round.
    ++ehloRefusals_;
    // With ESMTP or STARTTLS set, the first refusal repeats EHLO and the second falls to HELO, or
    // to failure while TLS is pending. With only SmtpAuth set, the first refusal already leads to
    // HELO, which goes on without a login.
    bool ehloWanted = ctx_.settings.ESMTP != 0 || StartTlsConfigured();
    if (ehloWanted && ehloRefusals_ < 2) return SendHello(link, true, error);
    // HELO cannot start the secure transport; the text must not go plain.
    if (tlsPending) return FailWithReply(error, WStr(kNoStartTls) + u"\n\n", line);
    return SendHello(link, false, error);
  }
  if (tlsPending) {
    if (!tlsOffered_) return FailWith(error, kNoStartTls);
    // What was announced before TLS no longer counts; SendHello collects it anew after the
    // upgrade.
    authEhlo_ = false;
    tlsOffered_ = false;
    return Command(link, "STARTTLS", kSmtpWaitStartTls, error);
  }
  if (a.SmtpAuth != 0) return StartAuth(link, error);
  return Command(link, "RSET", kSmtpWaitRset, error);
}

int SmtpHandler::StartAuth(SessionLink& link, WStr& error) {
  const MailBox& a = *account_;
  if (a.SmtpAuthType != 0) authMech_ = a.SmtpAuthType - 1;
  // These two carry the password itself: in plaintext only to a server
  // that asked for them, never on the strength of the setting alone.
  bool revealsPassword = authMech_ == kAuthLogin || authMech_ == kAuthPlain;
  if (revealsPassword && (authAnnounced_ & (1u << authMech_)) == 0 && !link.Secure())
    return FailWith(error, authMech_ == kAuthLogin ? kLoginNotOffered : kPlainNotOffered);
  switch (authMech_) {
    case kAuthLogin:
      return Command(link, "AUTH LOGIN", kSmtpWaitLoginUser, error);
    case kAuthPlain: {
      WStr user, password;
      if (!Credentials(link, user, password)) return FailWith(error, kNoPassword);
      if (Unsafe(user)) return FailWith(error, kBadUser);
      std::string token(1, '\0');
      token += SystemCodePage::ToNarrow(user);
      token += '\0';
      token += SystemCodePage::ToNarrow(password);
      return Secret(link, "AUTH PLAIN " + Base64Encode(token), u"AUTH PLAIN ****", kSmtpWaitHelloOrAuth, error);
    }
    default:
      return Command(link, "AUTH CRAM-MD5", kSmtpWaitCramChallenge, error);
  }
}

bool SmtpHandler::Credentials(const SessionLink& link, WStr& user, WStr& password) const {
  const MailBox& a = *account_;
  const OptW* stored = &a.Pass;
  const OptW* remembered = &a.TmpPass;
  const OptW* name = &a.User;
  if (a.AuthUserPass == 1) {
    stored = &a.SmtpPass;
    remembered = &a.SmtpTmpPass;
    name = &a.SmtpUser;
  }
  user = name->value_or(WStr());
  // The first one that is not empty wins: the stored password, then the remembered one, then the
  // one prompted for on the link.
  password = !IsEmpty(*stored) ? **stored : !IsEmpty(*remembered) ? **remembered : link.PromptedPassword();
  return !password.empty();
}

// Called once after MAIL FROM and again after each accepted RCPT TO. With two recipients, the
// first two calls send their addresses and the third sends DATA.
int SmtpHandler::SendNextRcpt(SessionLink& link, WStr& error) {
  if (rcptSent_ < rcpts_.size())
    return AddressCommand(link, "RCPT TO", rcpts_[rcptSent_++], kBadRecipient, kSmtpWaitRcpt, error);
  // Lists of commas and names only: DATA would go to nobody.
  if (rcpts_.empty()) return FailWith(error, kNoRecipient);
  return Command(link, "DATA", kSmtpWaitData, error);
}

int SmtpHandler::SendText(SessionLink& link, WStr& error) {
  link.Progress(u"本文送信中...");
  link.SetWaitCursor(true);
  bool sent = SendMessageText(link, *account_, *item_, ctx_,
                              eightBitBody_ ? BodyTransport::EightBitMime : BodyTransport::SevenBit, error);
  link.SetWaitCursor(false);
  if (!sent) {
    if (error.empty()) SetErrorText(error, kSendFailed);
    return kFailed;
  }
  return afterSendStep_;
}

int SmtpHandler::NextItem(SessionLink& link, WStr& error, const ItemPtr& sent) {
  int account = table_.FindMailBoxByName(account_->Name);
  const MailBox& sendBox = table_[kSendBox];
  int next = NextSendItemOfBox(table_, sendBox, -1, account);
  if (next < 0) return Quit(link);
  const ItemPtr& item = sendBox.Items[static_cast<std::size_t>(next)];
  // Finding the same item again would send it twice. item_ is still empty here, so this failure
  // leaves the sent item's mark alone.
  if (item == sent) return FailWith(error, u"ｱｲﾃﾑ情報を取得できませんでした");
  // Set before the recipient check, so that a failure there marks this item and not none.
  item_ = item;
  link.SetSendItem(item_);
  if (!HasRecipient(*item_)) return FailWith(error, kNoRecipient);
  return Command(link, "RSET", kSmtpWaitRset, error);
}

void SmtpHandler::MarkSent(SessionLink& link, bool shown) {
  // Moving the item out leaves item_ null, so a later MarkFailed finds nothing to overwrite. Step
  // has already made sure that it was not null.
  ItemPtr item = std::move(item_);
  item->Status = kStateSent;
  item->Mark = kStateSent;
  // From here a failure belongs to the next item, never to this one.
  link.SetSendItem(nullptr);
  if (shown) rows_.RedrawRow(item);
  if (ctx_.settings.AutoSave == 1 && saveSendBox_) saveSendBox_();
}

void SmtpHandler::MarkFailed(SessionLink& link, bool shown) {
  // Cleared before the early return, so that OnLine ignores later lines even when no item is left
  // to mark.
  account_ = nullptr;
  if (!item_) return;
  item_->Status = kStateSendFailed;
  item_->Mark = kStateSendFailed;
  if (shown) rows_.RedrawRow(item_);
  item_.reset();
  // Marked and drawn here; the driver has nothing left to mark.
  link.SetSendItem(nullptr);
}

}  // namespace derur
