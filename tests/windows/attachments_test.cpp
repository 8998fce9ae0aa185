#include <windows/attachments.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <dialogs/attachment_dialog.h>
#include <platform/sim/recording_launcher.h>
#include <platform/sim/scripted_ui.h>
#include <store/body_text.h>
#include <store/mail_box.h>
#include <store/mailbox_file.h>
#include <text/utf8.h>

#include "../store/store_test_util.h"
#include "../support/scripted_dialog_runner.h"

namespace derur {

bool operator==(const AttachmentEntry& a, const AttachmentEntry& b) {
  return a.command == b.command && a.text == b.text && a.greyed == b.greyed;
}
void PrintTo(const AttachmentEntry& e, std::ostream* os) {
  *os << "{" << e.command << " " << WideToUtf8(e.text) << (e.greyed ? " greyed" : "") << "}";
}

namespace {

constexpr char kMixed[] = "multipart/mixed; boundary=\"b1\"";

std::string Part(const std::string& headers, const std::string& data) {
  return "--b1\r\n" + headers + "\r\n" + data + "\r\n";
}
const std::string kTextPart = Part("Content-Type: text/plain; charset=us-ascii\r\n", "hello\r\n..dot line");
const std::string kEnd = "--b1--\r\n";

MailItem MultipartItem(const std::string& body, const char* type = kMixed) {
  MailItem item;
  item.From = WView(u"山田 <yamada@example.jp>");
  item.ContentType = Utf8ToWide(type);
  item.Multipart = 1;
  item.Body = body;
  return item;
}

using Entries = std::vector<AttachmentEntry>;

const AttachmentEntry kSource{kCmdSourceView, u"ｿｰｽ表示", false};
const AttachmentEntry kDelete{kCmdDeleteAttachments, u"添付削除", false};
const AttachmentEntry kSeparator{0, u"", false};

Entries EntriesOf(const MailItem& item, int mode) {
  const BodyTextResult r = BodyText(item, mode);
  return AttachmentEntries(item, mode, r.Parts, r.TextPart);
}

TEST(AttachmentEntries, ByKindOfMessage) {
  const std::string png = Part("Content-Type: image/png; name=\"a.png\"\r\nContent-Transfer-Encoding: base64\r\n", "YWJj");
  const std::string unnamed = Part("Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n", "YWJj");
  const std::string untyped = Part("Content-Disposition: attachment\r\n", "x");
  MailItem plain;
  plain.ContentType = WView(u"text/plain");
  plain.Body = "just text\r\n";
  MailItem image;
  image.ContentType = WView(u"image/gif; name=\"p.gif\"");
  image.Encoding = WView(u"base64");
  image.Body = "R0lG\r\n";
  struct Case {
    const char* what;
    MailItem item;
    Entries entries;
  } cases[] = {
      {"text and a named image", MultipartItem(kTextPart + png + kEnd),
       {kSource, kDelete, kSeparator, {501, u"a.png", false}}},
      {"an unnamed part by its type", MultipartItem(kTextPart + unnamed + kEnd),
       {kSource, kDelete, kSeparator, {501, u"image/png", false}}},
      {"an unnamed part by a type longer than a short string",
       MultipartItem(kTextPart + Part("Content-Type: application/vnd.example-long-type; x=1\r\n", "x") + kEnd),
       {kSource, kDelete, kSeparator, {501, u"application/vnd.example-long-type", false}}},
      {"a part with neither name nor type after the text part", MultipartItem(kTextPart + png + untyped + kEnd),
       {kSource, kDelete, kSeparator, {501, u"a.png", false}, {502, u"Attach", false}}},
      {"the text part after the attachment", MultipartItem(png + kTextPart + kEnd),
       {kSource, kDelete, kSeparator, {500, u"a.png", false}}},
      {"a plain text message", plain, {}},
      {"a multipart reduced to its text part", MultipartItem(kTextPart + kEnd), {kSource}},
      {"a single image body", image, {kSeparator, {500, u"p.gif", false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(EntriesOf(c.item, kBodyDecoded), c.entries) << c.what;
}

TEST(AttachmentEntries, SourceViewOffersTheAttachmentView) {
  const MailItem item = MultipartItem(kTextPart + Part("Content-Type: image/png\r\n", "x") + kEnd);
  EXPECT_EQ(EntriesOf(item, kBodySource), (Entries{{kCmdAttachmentView, u"添付表示", false}}));
}

TEST(AttachmentEntries, PartsCutOffByAPartialDownloadAreGreyedButTheFirst) {
  const std::string pdf = Part("Content-Type: application/pdf; name=\"b.pdf\"\r\n", "%PDF");
  // The message stops inside its last part: that part has no end.
  const std::string cut = "--b1\r\nContent-Type: application/zip; name=\"c.zip\"\r\n\r\nPK";
  EXPECT_EQ(EntriesOf(MultipartItem(kTextPart + pdf + cut), kBodyDecoded),
            (Entries{kSource, kDelete, kSeparator, {501, u"b.pdf", false}, {502, u"c.zip", true}}));
  EXPECT_EQ(EntriesOf(MultipartItem(cut), kBodyDecoded), (Entries{kSeparator, {500, u"c.zip", false}}));
}

TEST(AttachmentEntries, AtMostPartsUpToCommand600) {
  std::string body = kTextPart;
  for (int i = 1; i < 150; ++i) body += Part("Content-Type: application/octet-stream\r\n", std::to_string(i));
  const Entries entries = EntriesOf(MultipartItem(body + kEnd), kBodyDecoded);
  ASSERT_EQ(entries.size(), 3u + 100u);
  EXPECT_EQ(entries[3].command, 501);
  EXPECT_EQ(entries.back().command, kCmdLastAttachment);

  std::string noText;
  for (int i = 0; i < 150; ++i) noText += Part("Content-Type: application/octet-stream\r\n", std::to_string(i));
  const Entries all = EntriesOf(MultipartItem(noText + kEnd), kBodyDecoded);
  ASSERT_EQ(all.size(), 3u + 101u);
  EXPECT_EQ(all[3].command, kCmdFirstAttachment);
  EXPECT_EQ(all.back().command, kCmdLastAttachment);
}

std::size_t Utf8Bytes(const WStr& name) { return WideToUtf8(name).size(); }

TEST(AttachmentNames, FittedIntoOneFolder) {
  struct Case {
    WStr in, out;
  } cases[] = {
      {u"見積書 (最終).xls", u"見積書 (最終).xls"},
      {u"../../etc/passwd", u"_._.__etc_passwd"},
      {u"..", u"_."},
      {u".", u"_"},
      {u".profile", u"_profile"},
      {u"a..b.txt", u"a._b.txt"},
      {u"a/b\\c:d", u"a_b_c_d"},
      {u"bell\x07tab\tend\x7F", u"belltabend"},
      {u"", u"Attach"},
      {u"\x01\x02", u"Attach"},
  };
  for (const Case& c : cases) EXPECT_EQ(FitAttachmentName(c.in), c.out) << WideToUtf8(c.in);
}

TEST(AttachmentNames, CutByEncodedBytesKeepingTheExtension) {
  const WStr ascii(300, u'a');
  const WStr kanji(100, u'漢');
  WStr emoji;
  for (int i = 0; i < 70; ++i) emoji += u"\U0001F600";
  struct Case {
    WStr in;
    WStr prefix;
    std::size_t bytes;  // of prefix + name
    WStr ending;
  } cases[] = {
      {ascii + u".pdf", u"", 255, u"a.pdf"},
      {ascii + u".pdf", kOpenedAttachmentPrefix, 255, u"a.pdf"},
      {kanji + u".pdf", u"", 3 * 83 + 4, u"漢.pdf"},  // 83 whole characters fit before ".pdf"
      {kanji + u".pdf", kOpenedAttachmentPrefix, 8 + 3 * 81 + 4, u"漢.pdf"},
      {emoji, u"", 4 * 63, u"\U0001F600"},  // no pair is split
      {ascii, u"", 255, u"a"},
      {u"x." + ascii, u"", 255, u"a"},  // an extension too long to keep is cut with the rest
      // A cut just after a dot: the dots do not meet the extension's.
      {WStr(250, u'a') + u".bbbbbbbbbb.pdf", u"", 254, u"aa.pdf"},
      {WStr(250, u'a') + u"...b.pdf", u"", 254, u"aa.pdf"},
  };
  for (const Case& c : cases) {
    const WStr name = FitAttachmentName(c.in, c.prefix);
    EXPECT_EQ(Utf8Bytes(c.prefix + name), c.bytes) << WideToUtf8(name);
    EXPECT_TRUE(name.ends_with(c.ending)) << WideToUtf8(name);
    EXPECT_EQ(Utf8ToWide(WideToUtf8(name)), name) << "whole characters only";
    EXPECT_EQ(name.find(u".."), WStr::npos) << WideToUtf8(name);
  }
}

TEST(AttachmentNames, WithoutAFileNameByDigestOrType) {
  struct Case {
    const char* headers;
    const char* data;
    WStr name;
    OptW extension;
  } cases[] = {
      // MD5("abc") = 90 01 50 98 3c d2 4f b0 d6 96 3f 7d 28 e1 7f 72: bytes 0, 4, 8 and 12.
      {"Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n", "YWJj", u"903CD628.png", u"png"},
      {"Content-Type: IMAGE/PNG ; x=1\r\nContent-Transfer-Encoding: BASE64\r\n", "YWJj", u"903CD628.png", u"png"},
      {"Content-Type: application/x-unknown; a=b\r\n", "abc", u"application_x-unknown", std::nullopt},
      {"Content-Disposition: attachment\r\n", "abc", u"Attach", std::nullopt},
      {"Content-Type: image/png; name=\"given.png\"\r\n", "abc", u"given.png", u"png"},
  };
  for (const Case& c : cases) {
    const MailItem item = MultipartItem(kTextPart + Part(c.headers, c.data) + kEnd);
    const BodyTextResult r = BodyText(item, kBodyDecoded);
    ASSERT_EQ(r.Parts.size(), 2u) << c.headers;
    const AttachmentFile file = TakeAttachment(*item.Body, r.Parts[1]);
    EXPECT_EQ(file.name, c.name) << c.headers;
    EXPECT_EQ(file.extension, c.extension) << c.headers;
  }
}

TEST(AttachmentData, OutOfTransmissionFormBeforeDecoding) {
  struct Case {
    const char* what;
    std::string stored;  // as the mailbox holds it, dots doubled
    const char* encoding;
    std::string data;
  } cases[] = {
      {"7bit lines beginning with a dot", "..hidden\r\nline\r\n..", "7bit", ".hidden\r\nline\r\n."},
      {"quoted-printable", "..a=3Db\r\n..=\r\nc", "quoted-printable", ".a=b\r\n.c"},
      {"an empty part", "", "base64", ""},
  };
  for (const Case& c : cases) {
    const MailItem item = MultipartItem(
        kTextPart + Part(std::string("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: ") +
                             c.encoding + "\r\n",
                         c.stored) +
        kEnd);
    const BodyTextResult r = BodyText(item, kBodyDecoded);
    ASSERT_EQ(r.Parts.size(), 2u) << c.what;
    EXPECT_EQ(TakeAttachment(*item.Body, r.Parts[1]).data, c.data) << c.what;
  }
}

// The view window's side: one shown message and every service scripted.
class AttachmentCommands : public ::testing::Test {
 protected:
  void Show(MailItem message) {
    item = std::move(message);
    shown = BodyText(item, kBodyDecoded);
  }
  AttachmentOutcome Run(int command) {
    const ShownMessage message{0, item, kBodyDecoded, shown.Parts, shown.TextPart};
    return attachments.Command(command, message);
  }
  // The dialog answers: open (true) or save.
  void Choose(bool open) {
    dialogs.push([open](DialogModel& d) {
      d.SetChecked(open ? AttachmentDialog::kOpen : AttachmentDialog::kSave, true);
      return d.Ok();
    });
  }
  std::string AttachFolder() const { return dir / "attach"; }

  test::ScratchDir dir;
  PosixFileSystem fs;
  RecordingLauncher launcher;
  ScriptedFileChooser chooser;
  ScriptedMessageBox messages;
  ScriptedDialogRunner dialogs;
  AppSettings settings;
  Attachments attachments{AttachmentServices{settings, dir.path(), fs, launcher, chooser, messages, dialogs}};
  MailItem item;
  BodyTextResult shown;
};

// A named part as senders write it: the name in an encoded word.
const std::string kJpeg = Part(
    "Content-Type: image/jpeg;\r\n name=\"=?iso-2022-jp?b?GyRCSnM5cBsoQi5qcGc=?=\"\r\n"
    "Content-Transfer-Encoding: base64\r\n",
    "/9j/4AAQ");
const std::string kJpegBytes("\xFF\xD8\xFF\xE0\x00\x10", 6);

TEST_F(AttachmentCommands, SaveWritesTheDecodedBytesWhereTheChooserSays) {
  Show(MultipartItem(kTextPart + kJpeg + kEnd));
  dialogs.ok();  // "名前を付けて保存する" is preselected
  chooser.choosePath(Utf8ToWide(dir / "保存.jpg"));
  EXPECT_EQ(Run(501), AttachmentOutcome::Done);
  EXPECT_EQ(dir.Read("保存.jpg"), kJpegBytes);
  ASSERT_EQ(chooser.requests().size(), 1u);
  EXPECT_TRUE(chooser.requests()[0].save);
  EXPECT_EQ(chooser.requests()[0].fileName, u"報告.jpg");
  EXPECT_EQ(chooser.requests()[0].filters, (std::vector<WStr>{u"*.jpg", u"*"}));
  EXPECT_TRUE(launcher.opened().empty());
}

TEST_F(AttachmentCommands, TheDialogDescribesThePart) {
  Show(MultipartItem(kTextPart + kJpeg + kEnd));
  dialogs.push([](DialogModel& d) {
    EXPECT_EQ(d.Id(), 182);
    EXPECT_EQ(d.Title(), u"添付ﾌｧｲﾙ");
    EXPECT_EQ(d.At(AttachmentDialog::kFrom).text, u"山田 <yamada@example.jp>");
    EXPECT_EQ(d.At(AttachmentDialog::kType).text, u"image/jpeg, 6 byte");
    EXPECT_EQ(d.At(AttachmentDialog::kFileName).text, u"報告.jpg");
    d.Cancel();
    return false;
  });
  EXPECT_EQ(Run(501), AttachmentOutcome::Done);
  EXPECT_EQ(dialogs.shown(), (std::vector<int>{182}));
  EXPECT_TRUE(chooser.requests().empty()) << "a cancelled dialog neither saves";
  EXPECT_TRUE(messages.requests().empty()) << "nor opens";
}

TEST_F(AttachmentCommands, SaveFailuresAndCancels) {
  Show(MultipartItem(kTextPart + kJpeg + kEnd));
  dialogs.ok();
  chooser.cancel();
  EXPECT_EQ(Run(501), AttachmentOutcome::Done);
  dialogs.ok();
  chooser.choosePath(Utf8ToWide(dir / "no-such-folder/x.jpg"));
  EXPECT_EQ(Run(501), AttachmentOutcome::Failed);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{}));
}

TEST_F(AttachmentCommands, OpenAskedAndAnsweredNoWritesNothing) {
  Show(MultipartItem(kTextPart + kJpeg + kEnd));
  Choose(true);
  messages.answer(MessageAnswer::No);
  EXPECT_EQ(Run(501), AttachmentOutcome::Done);
  ASSERT_EQ(messages.requests().size(), 1u);
  const MessageRequest& q = messages.requests()[0];
  EXPECT_EQ(q.caption, u"開く");
  EXPECT_EQ(q.text, u"添付ﾌｧｲﾙにｳｨﾙｽなどが含まれている場合、\nｺﾝﾋﾟｭｰﾀに被害を及ぼす可能性があります。\n\n実行してよろしいですか？");
  EXPECT_EQ(q.icon, MessageIcon::Warning);
  EXPECT_EQ(q.buttons, MessageButtons::YesNo);
  EXPECT_EQ(q.defaultAnswer, MessageAnswer::No);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{}));
  EXPECT_TRUE(launcher.opened().empty());
}

TEST_F(AttachmentCommands, OpenWritesIntoTheAttachmentFolderAndLaunches) {
  struct Case {
    int warning, deleteAtExit;
    const char* file;
  } cases[] = {{1, 1, "_attach_報告.jpg"}, {0, 1, "_attach_報告.jpg"}, {0, 0, "報告.jpg"}};
  for (const Case& c : cases) {
    std::filesystem::remove_all(AttachFolder());
    launcher.clear();
    messages.clear();
    settings.AttachWarning = c.warning;
    settings.AttachDelete = c.deleteAtExit;
    Show(MultipartItem(kTextPart + kJpeg + kEnd));
    Choose(true);
    if (c.warning) messages.answer(MessageAnswer::Yes);
    EXPECT_EQ(Run(501), AttachmentOutcome::Done) << c.file;
    EXPECT_EQ(messages.requests().size(), c.warning ? 1u : 0u);
    const std::string path = AttachFolder() + "/" + c.file;
    EXPECT_EQ(launcher.opened(), (std::vector<std::string>{path}));
    EXPECT_EQ(dir.Read(std::string("attach/") + c.file), kJpegBytes);
    EXPECT_EQ(std::filesystem::status(AttachFolder()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
  }
}

TEST_F(AttachmentCommands, OpenedNamesStayInTheFolder) {
  settings.AttachWarning = 0;
  settings.AttachDelete = 0;
  Show(MultipartItem(kTextPart +
                     Part("Content-Type: application/octet-stream; name=\"../../evil.sh\"\r\n", "#!/bin/sh") +
                     Part("Content-Type: application/octet-stream; name=\"..\"\r\n", "x") + kEnd));
  Choose(true);
  EXPECT_EQ(Run(501), AttachmentOutcome::Done);
  Choose(true);
  EXPECT_EQ(Run(502), AttachmentOutcome::Done);
  EXPECT_EQ(launcher.opened(),
            (std::vector<std::string>{AttachFolder() + "/_._.__evil.sh", AttachFolder() + "/_."}));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"attach"}));
}

TEST_F(AttachmentCommands, OpenFailures) {
  settings.AttachWarning = 0;
  Show(MultipartItem(kTextPart + kJpeg + kEnd));
  launcher.failAssociations(true);
  Choose(true);
  EXPECT_EQ(Run(501), AttachmentOutcome::Failed);
  launcher.failAssociations(false);
  std::filesystem::remove_all(AttachFolder());
  dir.Write("attach", "a file where the folder should be");
  Choose(true);
  EXPECT_EQ(Run(501), AttachmentOutcome::Failed);
}

TEST_F(AttachmentCommands, GreyedTextAndUnknownCommandsDoNothing) {
  const std::string cut = "--b1\r\nContent-Type: application/zip; name=\"c.zip\"\r\n\r\nPK";
  Show(MultipartItem(kTextPart + kJpeg + cut));
  for (int command : {500, 502, 503, 599, 601, 399}) EXPECT_EQ(Run(command), AttachmentOutcome::Done) << command;
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(AttachmentCommands, ViewModes) {
  Show(MultipartItem(kTextPart + kJpeg + kEnd));
  EXPECT_EQ(Run(kCmdSourceView), AttachmentOutcome::ShowSource);
  EXPECT_EQ(Run(kCmdAttachmentView), AttachmentOutcome::ShowDecoded);
}

TEST_F(AttachmentCommands, DeleteKeepsTheTextPartAsStored) {
  const std::string qpText = Part(
      "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: quoted-printable\r\n",
      "..first=3D\r\nsecond");
  Show(MultipartItem(qpText + kJpeg + kEnd));
  messages.answer(MessageAnswer::No);
  EXPECT_EQ(Run(kCmdDeleteAttachments), AttachmentOutcome::Done);
  EXPECT_EQ(*item.Body, qpText + kJpeg + kEnd);

  messages.answer(MessageAnswer::Yes);
  EXPECT_EQ(Run(kCmdDeleteAttachments), AttachmentOutcome::ShowAgain);
  ASSERT_EQ(messages.requests().size(), 2u);
  EXPECT_EQ(messages.requests()[1].caption, u"削除");
  EXPECT_EQ(messages.requests()[1].text, u"添付ﾌｧｲﾙを削除してもよろしいですか？");
  EXPECT_EQ(messages.requests()[1].buttons, MessageButtons::YesNo);
  EXPECT_EQ(*item.Body, "..first=3D\r\nsecond");
  EXPECT_EQ(WStr(*item.Encoding), u"quoted-printable");
  EXPECT_EQ(WStr(*item.ContentType), u"text/plain; charset=ISO-2022-JP");
  EXPECT_EQ(WStr(*item.Attach), u"_");
  EXPECT_EQ(BodyText(item, kBodyDecoded).Text, u".first=\r\nsecond");
  EXPECT_EQ(EntriesOf(item, kBodyDecoded), (Entries{kSource}));
}

TEST_F(AttachmentCommands, DeleteWithoutATextPartChangesNothing) {
  const std::string body = kJpeg + Part("Content-Type: image/png\r\n", "x") + kEnd;
  Show(MultipartItem(body));
  messages.answer(MessageAnswer::Yes);
  EXPECT_EQ(Run(kCmdDeleteAttachments), AttachmentOutcome::Done);
  EXPECT_EQ(*item.Body, body);
  EXPECT_FALSE(item.Attach);
  EXPECT_FALSE(item.Encoding);
}

}  // namespace
}  // namespace derur

namespace derur {
namespace {

TEST(DeletedAttachments, SurviveTheMailboxFile) {
  test::ScratchDir dir;
  PosixFileSystem fs;
  MailBox box;
  auto item = std::make_shared<MailItem>();
  *item = MultipartItem(Part("Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: base64\r\n",
                             "GyRCJUYlOSVIGyhC") +
                        kJpeg + kEnd);
  item->Status = item->Mark = kStateOpened;
  item->Download = 1;
  AppendItem(box, item);
  ASSERT_TRUE(DeleteAttachments(*item));
  const BodyTextResult before = BodyText(*item, kBodyDecoded);
  ASSERT_TRUE(WriteMailBoxFile(fs, dir / "MailBox0.dat", box, kSaveFull));

  MailBox read;
  ASSERT_TRUE(ReadMailBoxFile(fs, dir / "MailBox0.dat", read));
  ASSERT_EQ(read.ItemCnt(), 1);
  const MailItem& back = *read.Items[0];
  EXPECT_EQ(*back.Body, *item->Body);
  EXPECT_EQ(WStr(*back.Attach), u"_");
  const BodyTextResult after = BodyText(back, kBodyDecoded);
  EXPECT_EQ(after.Text, before.Text);
  EXPECT_EQ(after.Text, u"テスト");
  EXPECT_EQ(AttachmentEntries(back, kBodyDecoded, after.Parts, after.TextPart), (Entries{kSource}));
}

}  // namespace
}  // namespace derur
