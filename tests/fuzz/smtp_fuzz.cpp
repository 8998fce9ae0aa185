// The SMTP routine after Prepare on an item, fed a server's reply stream
// from the greeting on.
// Input: four bytes of account, then the stream, cut into lines at CR LF
// as the session does.
//   [0] bit 0 ESMTP, 1 SmtpAuth, 2-3 SmtpAuthType, 4 STARTTLS configured,
//       5 the secure upgrade works, 6 AuthUserPass, 7 no password anywhere
//   [1] bit 0 MyAddr2Bcc, 1 BccAddr, 2 SendHelo, 3 the list is shown,
//       4-5 more items of the account (sent on the same connection),
//       6 AutoSave, 7 Cc and Bcc besides To
//   [2] sends fail from this one on (0: never)
//   [3] the account is deleted after this line (0: never)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <mime/date_format.h>
#include <mime/transfer_encoding.h>
#include <net/line_assembler.h>
#include <platform/file_system.h>
#include <platform/sim/sim_clock.h>
#include <smtp/smtp_handler.h>
#include <text/code_page.h>

#include <tests/support/recording_link.h>
#include <tests/fuzz/fuzz_checks.h>

namespace {

using namespace derur;

constexpr std::string_view kPassword = "s3cret-pw";

// Attachments are never read here: no file exists.
class NoFiles : public FileSystem {
 public:
  std::int64_t fileSize(const std::string&) override { return -1; }
  ReadResult readAll(const std::string&) override { return {ReadStatus::Missing, {}}; }
  bool writeAtomic(const std::string&, const std::string&, unsigned, ExistingMode) override { return false; }
  bool appendToFile(const std::string&, const std::string&, unsigned) override { return false; }
  bool remove(const std::string&) override { return true; }
  bool isFolder(const std::string&) override { return false; }
  bool makeFolder(const std::string&, unsigned) override { return false; }
  bool removeFolder(const std::string&) override { return false; }
  std::vector<std::string> listFiles(const std::string&) override { return {}; }
};

// How many commands wait for their reply: a reply is its lines up to one
// without "-" after the code. A reply nobody asked for ends the count.
class Dialogue {
 public:
  void Sent() {
    if (on_) ++pending_;
  }
  void Line(std::string_view line) {
    if (!on_ || (line.size() >= 4 && line[3] == '-')) return;
    if (pending_ == 0) on_ = false;
    else --pending_;
  }
  bool on() const { return on_; }
  int pending() const { return pending_; }

 private:
  bool on_ = true;
  int pending_ = 1;  // the greeting
};

// A link that checks what the routine sends and reports as it goes.
class CheckingLink : public RecordingLink {
 public:
  int SendText(std::string_view text) override {
    ++sends;
    if (failFrom != 0 && sends >= failFrom) return -1;
    dialogue.Sent();
    if (step == kSmtpWaitData && text.size() > 5 && text.ends_with("\r\n.\r\n")) {
      ++texts;
      return 0;
    }
    // One command a send: a server's words must never split or end it.
    Require(text.size() >= 2 && text.ends_with("\r\n"), "a command ends in CR LF");
    for (char ch : text.substr(0, text.size() - 2))
      Require(ch != '\r' && ch != '\n' && ch != '\0', "a command is one line");
    // With STARTTLS asked for, nothing of the account goes out in the clear.
    if (tlsRequired && upgrades == 0)
      Require(text.starts_with("EHLO ") || text == "STARTTLS\r\n" || text == "QUIT\r\n", "plain text before TLS");
    return RecordingLink::SendText(text);
  }
  bool UpgradeToSecure(std::string_view reply, WStr& error) override {
    // A failed upgrade leaves the link plain.
    if (!upgradeOk) {
      error = u"SSLの初期化に失敗しました";
      return false;
    }
    return RecordingLink::UpgradeToSecure(reply, error);
  }
  void Progress(const WStr& text) override {
    const std::string narrow = SystemCodePage::ToNarrow(text);
    Require(narrow.find(kPassword) == std::string::npos && narrow.find(Base64Encode(std::string(kPassword))) ==
                                                              std::string::npos,
            "the password is never shown");
    RecordingLink::Progress(text);
  }

  int sends = 0, texts = 0;
  int failFrom = 0;
  bool tlsRequired = false;
  Dialogue dialogue;
};

ItemPtr Outgoing(const char16_t* account, int no, bool copies) {
  auto item = std::make_shared<MailItem>();
  item->No = no;
  item->MailBoxName = WStr(account);
  item->To = u"bob@example.test, Carol <carol@example.test>";
  if (copies) {
    item->Cc = u"\"Dan, D.\" <dan@example.test>,, eve@example.test";
    item->Bcc = u"frank@example.test";
  }
  item->Subject = u"hello";
  item->Body = "Hi.\r\n.\r\n..two\r\n";
  item->Mark = item->Status = kMarkSend;
  return item;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t auth = data[0], shape = data[1];
  const std::string_view stream(reinterpret_cast<const char*>(data) + 4, size - 4);

  AppSettings settings;
  settings.ESMTP = auth & 1;
  settings.AutoSave = (shape >> 6) & 1;
  settings.SendMessageId = 0;  // its number differs between runs
  if (shape & 4) settings.SendHelo = u"client.example.jp";
  MailBoxTable table;
  const int index = table.CreateMailBox();
  {
    MailBox& a = table[index];
    a.Name = u"main";
    a.MailAddress = u"taro@example.jp";
    a.User = u"taro";
    a.SmtpAuth = (auth >> 1) & 1;
    a.SmtpAuthType = (auth >> 2) & 3;
    if (auth & 0x10) {
      a.SmtpSSL = 1;
      a.SmtpSSLType = 4;
    }
    a.AuthUserPass = (auth >> 6) & 1;
    if (a.AuthUserPass) a.SmtpUser = u"smtp-taro";
    if (!(auth & 0x80)) (a.AuthUserPass ? a.SmtpPass : a.Pass) = SystemCodePage::ToWide(kPassword);
    a.MyAddr2Bcc = shape & 1;
    if (shape & 2) a.BccAddr = u"copy@example.jp";
  }
  const int other = table.CreateMailBox();
  table[other].Name = u"other";

  // The account's items and one of another account between them.
  MailBox& sendBox = table[kSendBox];
  const int more = (shape >> 4) & 3;
  const bool copies = shape & 0x80;
  std::vector<ItemPtr> own;
  for (int i = 0; i <= more; ++i) {
    own.push_back(Outgoing(u"main", i + 1, copies));
    sendBox.Items.push_back(own.back());
    if (i == 0) sendBox.Items.push_back(Outgoing(u"other", 99, copies));
  }
  const ItemPtr stranger = sendBox.Items[1];

  SimClock clock;
  DateSettings dateSettings;
  DateCodec dates(clock, dateSettings);
  NoFiles files;
  RecordingRows rows;
  CheckingLink link;
  link.upgradeOk = (auth >> 5) & 1;
  link.tlsRequired = auth & 0x10;
  link.failFrom = data[2];
  const bool shown = (shape >> 3) & 1;
  int saves = 0;
  SmtpHandler handler(table, rows, OutgoingContext{settings, dates, clock, files}, [&saves] {
    ++saves;
    return true;
  });
  handler.Begin();
  WStr error;
  if (!handler.Prepare(table[index], own[0], more > 0 ? kSmtpWaitSentMore : kSmtpWaitSentLast, error)) return 0;

  const int deleteAfter = data[3];
  int delivered = 0;
  bool going = true;
  LineAssembler lines;
  lines.Feed(stream, [&](std::string_view line) {
    const int sendsBefore = link.sends;
    error.clear();
    link.dialogue.Line(line);
    going = handler.OnLine(link, line, error, sendBox, shown);
    Require(link.sends - sendsBefore <= 3, "commands per line");
    // One command at a time, and a session that goes on waits for the
    // reply to one.
    if (going && link.dialogue.on())
      Require(link.dialogue.pending() == 1 || (link.step == kSmtpQuitSent && link.dialogue.pending() == 0),
              "one command waits for its reply");
    if (++delivered == deleteAfter && table.BoxCount() > index) table.DeleteMailBox(index);
    return going;
  });

  int sent = 0;
  for (const ItemPtr& item : own) {
    Require(item->Mark == kMarkSend || item->Mark == kStateSent || item->Mark == kStateSendFailed, "an item's end");
    Require(item->Mark == item->Status, "mark and status agree");
    if (item->Mark == kStateSent) ++sent;
  }
  Require(sent <= link.texts, "an item is sent only after its text");
  Require(saves <= sent, "a save after each sent item at most");
  Require(stranger->Mark == kMarkSend, "another account's item is left alone");
  return 0;
}
