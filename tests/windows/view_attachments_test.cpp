// The view window with its real attachments: what the menu offers, the
// commands through the window, and searches that meet attachments.
#include <gtest/gtest.h>

#include <dialogs/attachment_dialog.h>
#include <dialogs/find_dialog.h>
#include <text/utf8.h>
#include <windows/attachments.h>

#include "../store/store_test_util.h"
#include "view_world.h"

namespace derur {
namespace {

constexpr char kMixed[] = "multipart/mixed; boundary=\"b1\"";

std::string Part(const std::string& headers, const std::string& data) {
  return "--b1\r\n" + headers + "\r\n" + data + "\r\n";
}
std::string Text(const std::string& text) { return Part("Content-Type: text/plain; charset=us-ascii\r\n", text); }
// "secret" in base64: found in the attachment's data, never in the shown text.
const std::string kReport = Part(
    "Content-Type: application/octet-stream; name=\"report.bin\"\r\nContent-Transfer-Encoding: base64\r\n",
    "c2VjcmV0");
const std::string kEnd = "--b1--\r\n";

struct Scratch {
  test::ScratchDir dir;
};

// A view on the real attachments, saving and opening under a scratch folder.
struct World : Scratch, ViewWorld {
  World() : ViewWorld(dir.path()) {}

  ItemPtr AddMultipart(const WStr& subject, const std::string& body) {
    ItemPtr item = Add(subject, body);
    item->ContentType = Utf8ToWide(kMixed);
    item->Multipart = 1;
    return item;
  }
  bool OpenView(const ItemPtr& item) {
    list.SelectOnly(list.RowOf(item.get()));
    return viewer.Open(list.ShownIndex(), item, false);
  }
  std::vector<int> Commands() const {
    std::vector<int> ids;
    for (const AttachmentEntry& e : viewer.Entries()) ids.push_back(e.greyed ? -e.command : e.command);
    return ids;
  }
  void SaveAs(const std::string& name) {
    dialogs.ok();
    chooser.choosePath(Utf8ToWide(dir / name));
  }

  Attachments real{AttachmentServices{settings, dir.path(), fs, launcher, chooser, messages, dialogs}};
  ViewWindow viewer{ViewServices{loop, messages, modal, dialogs, chooser, fs, launcher, real, addressInfo, windows,
                                 hooks},
                    table, settings, list, dir.path()};
};

ScriptedDialogRunner::DialogReply Find(const WStr& text, bool allMessages) {
  return [text, allMessages](DialogModel& d) {
    d.Type(FindDialog::kText, text);
    d.SetChecked(FindDialog::kAllMessages, allMessages);
    return d.Ok();
  };
}

TEST(ViewAttachments, SavedThroughTheWindowsMenu) {
  World w;
  ItemPtr a = w.AddMultipart(u"報告", Text("see the report") + kReport + kEnd);
  w.ShowList();
  ASSERT_TRUE(w.OpenView(a));
  EXPECT_EQ(w.window().text, u"see the report");
  EXPECT_EQ(w.Commands(), (std::vector<int>{kCmdSourceView, kCmdDeleteAttachments, 0, 501}));
  w.SaveAs("out.bin");
  w.viewer.Command(501);
  EXPECT_EQ(w.dialogs.shown(), (std::vector<int>{182}));
  EXPECT_EQ(w.dir.Read("out.bin"), "secret");
  EXPECT_TRUE(w.messages.requests().empty());
  // A failed save is told by the window.
  w.SaveAs("missing/out.bin");
  w.viewer.Command(501);
  ASSERT_EQ(w.messages.requests().size(), 1u);
  EXPECT_EQ(w.messages.requests()[0].text, u"保存に失敗しました");
}

TEST(ViewAttachments, SourceViewAndBack) {
  World w;
  w.settings.AllFind = 0;
  ItemPtr a = w.AddMultipart(u"報告", Text("see the report") + kReport + kEnd);
  w.ShowList();
  w.OpenView(a);
  // The shown text has no attachment in it...
  w.dialogs.push(Find(u"report.bin", false));
  w.viewer.Command(40088);
  ASSERT_EQ(w.messages.requests().size(), 1u);
  EXPECT_EQ(w.messages.requests()[0].text, u"\"report.bin\" が見つかりません");
  // ...the source has all of it.
  w.viewer.Command(kCmdSourceView);
  EXPECT_EQ(w.viewer.Mode(), kBodySource);
  EXPECT_EQ(w.Commands(), (std::vector<int>{kCmdAttachmentView}));
  w.viewer.Command(40090);
  EXPECT_EQ(w.window().Selected(), u"report.bin");
  EXPECT_EQ(w.messages.requests().size(), 1u);
  w.viewer.Command(501);  // not offered in the source view
  EXPECT_EQ(w.dialogs.shown().size(), 1u);
  w.viewer.Command(kCmdAttachmentView);
  EXPECT_EQ(w.viewer.Mode(), kBodyDecoded);
  EXPECT_EQ(w.window().text, u"see the report");
  EXPECT_EQ(w.Commands(), (std::vector<int>{kCmdSourceView, kCmdDeleteAttachments, 0, 501}));
}

TEST(ViewAttachments, DeletedAttachmentsLeaveTheTextAndTheSourceEntry) {
  World w;
  ItemPtr a = w.AddMultipart(u"報告", Text("see the report") + kReport + kEnd);
  w.ShowList();
  w.OpenView(a);
  w.messages.answer(MessageAnswer::Yes);
  w.viewer.Command(kCmdDeleteAttachments);
  EXPECT_EQ(*a->Body, "see the report");
  EXPECT_EQ(WStr(*a->Attach), u"_");
  EXPECT_EQ(w.window().text, u"see the report");
  EXPECT_EQ(w.Commands(), (std::vector<int>{kCmdSourceView}));
  w.viewer.Command(501);
  EXPECT_TRUE(w.dialogs.shown().empty());
}

TEST(ViewAttachments, ABodyRebuiltBehindTheViewIsParsedBeforeItsPartsAreUsed) {
  World w;
  ItemPtr a = w.AddMultipart(u"報告", Text("short") + kReport + kEnd);
  w.ShowList();
  w.OpenView(a);
  // The execution fetched the whole message again: other offsets, another part.
  a->Body = Text("a much longer text than before, moving every part") +
            Part("Content-Type: application/octet-stream; name=\"new.bin\"\r\n", "fresh") + kReport + kEnd;
  w.viewer.Command(501);
  EXPECT_TRUE(w.dialogs.shown().empty()) << "the old entry is not used";
  EXPECT_EQ(w.Commands(), (std::vector<int>{kCmdSourceView, kCmdDeleteAttachments, 0, 501, 502}));
  w.SaveAs("new.bin");
  w.viewer.Command(501);
  EXPECT_EQ(w.dir.Read("new.bin"), "fresh");
  w.SaveAs("report.bin");
  w.viewer.Command(502);
  EXPECT_EQ(w.dir.Read("report.bin"), "secret");
}

TEST(ViewAttachments, SearchAcrossMessagesLooksAtTheShownTextsOnly) {
  World w;
  w.settings.AllFind = 1;
  ItemPtr a = w.AddMultipart(u"a", Text("first") + kReport + kEnd);
  w.AddMultipart(u"b", Text("nothing here") + kReport + kEnd);
  ItemPtr c = w.AddMultipart(u"c", Text("the secret is out") + kEnd);
  w.ShowList();
  w.OpenView(a);
  w.dialogs.push(Find(u"secret", true));
  w.viewer.Command(40088);
  w.loop.runUntilIdle();
  EXPECT_EQ(w.viewer.ShownItem(), c);
  EXPECT_EQ(w.window().Selected(), u"secret");
}

}  // namespace
}  // namespace derur
