#include <windows/view_window.h>

#include <gtest/gtest.h>

#include <dialogs/find_dialog.h>
#include <text/code_page.h>
#include <text/utf8.h>

#include "../platform/temp_folder.h"
#include "view_world.h"
#include <windows/text_positions.h>

namespace derur {
namespace {

// Plays the find dialog: types the text, sets the boxes, OK.
ScriptedDialogRunner::DialogReply FindReply(const WStr& text, bool allMessages, bool subjects = false) {
  return [text, allMessages, subjects](DialogModel& d) {
    EXPECT_EQ(d.Id(), 174);
    d.Type(FindDialog::kText, text);
    d.SetChecked(FindDialog::kAllMessages, allMessages);
    d.SetChecked(FindDialog::kSubjects, subjects);
    return d.Ok();
  };
}

TEST(TextPositionsTest, CoreAndControlPositionsMapBothWays) {
  WStr control;
  const WStr core = u"ab\r\ncd\r\n\r\ne\rf";
  TextPositions map(core, control);
  EXPECT_EQ(control, u"ab\ncd\n\ne\nf");
  // core position -> control position, for every position of the core text.
  const std::size_t toControl[] = {0, 1, 2, 2, 3, 4, 5, 5, 6, 6, 7, 8, 9, 10};
  for (std::size_t p = 0; p < std::size(toControl); ++p) EXPECT_EQ(map.ToControl(p), toControl[p]) << p;
  const std::size_t toCore[] = {0, 1, 2, 4, 5, 6, 8, 10, 11, 12, 13};
  for (std::size_t q = 0; q < std::size(toCore); ++q) EXPECT_EQ(map.ToCore(q), toCore[q]) << q;
}

TEST(ViewHeaderTest, RecipientsDateAndOwnAddress) {
  struct Case {
    const char16_t* to;
    const char16_t* cc;
    const char16_t* own;  // nullptr: none
    bool date;
    const char16_t* expected;
  } cases[] = {
      // The only recipient is the user: no To listing.
      {u"Me <ME@example.jp>", nullptr, u"me@example.jp", false, u"差出人: A <a@x.jp>\r\n件名: 件"},
      {u"me@example.jp, b@x.jp", nullptr, u"me@example.jp", false,
       u"差出人: A <a@x.jp>\r\n件名: 件 (To: me@example.jp, b@x.jp)"},
      {u"c@x.jp", u"d@x.jp", u"me@example.jp", false, u"差出人: A <a@x.jp>\r\n件名: 件 (To: c@x.jp) (Cc: d@x.jp)"},
      // Without an own address the user's address is listed too.
      {u"me@example.jp", nullptr, nullptr, true,
       u"差出人: A <a@x.jp>\r\n件名: 件 (To: me@example.jp)\r\n日付: 2004/01/02 10:00"},
      {u"", nullptr, u"me@example.jp", false, u"差出人: A <a@x.jp>\r\n件名: 件"},
  };
  for (const Case& c : cases) {
    MailItem item;
    item.From = WStr(u"A <a@x.jp>");
    item.Subject = WStr(u"件");
    item.To = WStr(c.to);
    if (c.cc) item.Cc = WStr(c.cc);
    item.Date = WStr(u"2004/01/02 10:00");
    OptW own;
    if (c.own) own = WStr(c.own);
    EXPECT_EQ(ViewHeaderText(item, own, c.date), WStr(c.expected)) << WideToUtf8(c.to);
  }
}

TEST(ViewHeaderTest, Titles) {
  MailBox box;
  MailItem item;
  item.No = 7;
  EXPECT_EQ(ViewTitle(box, item), u"ﾒｰﾙ表示 - 名称未設定 - [7 件目]");
  box.Name = WStr(u"保存箱");
  item.MailBoxName = WStr(u"会社");
  EXPECT_EQ(ViewTitle(box, item), u"ﾒｰﾙ表示 - 保存箱 (会社)");
  item.MailBoxName.reset();
  item.No = 0;
  EXPECT_EQ(ViewTitle(box, item), u"ﾒｰﾙ表示 - 保存箱");
  box.Name = WStr(300, u'あ');
  EXPECT_EQ(ViewTitle(box, item).size(), 256u);
}

TEST(ViewWindowTest, ShowingMarksOpenedAndFillsTheWindow) {
  ViewWorld w;
  ItemPtr a = w.Add(u"一通目", "Hello\r\n");
  ItemPtr b = w.Add(u"二通目", "World\r\n");
  b->Mark = kMarkDelete;
  w.ShowList();
  ASSERT_TRUE(w.Open(a));
  EXPECT_EQ(a->Status, kStateOpened);
  EXPECT_EQ(a->Mark, kStateOpened);
  EXPECT_EQ(w.window().title, u"ﾒｰﾙ表示 - 会社 - [1 件目]");
  EXPECT_EQ(w.window().text, u"Hello\r\n");
  EXPECT_EQ(w.window().headerLines, 2);
  EXPECT_TRUE(w.window().shown);
  // A second open shows in the same window; a delete mark stays.
  ASSERT_TRUE(w.Open(b));
  EXPECT_EQ(w.hooks.windows.size(), 1u);
  EXPECT_EQ(b->Status, kStateOpened);
  EXPECT_EQ(b->Mark, kMarkDelete);
  EXPECT_EQ(w.window().text, u"World\r\n");
  // Without a body nothing opens.
  ItemPtr c = w.Add(u"三", "", kStateHeaderOnly);
  EXPECT_FALSE(w.view.Open(w.account, c, false));
}

TEST(ViewWindowTest, HtmlOnlyTextIsShownAsPlainText) {
  ViewWorld w;
  ItemPtr item = w.Add(u"html", "<p>Hi</p>\r\n");
  item->ContentType = WStr(u"text/html; charset=us-ascii");
  w.ShowList();
  w.Open(item);
  EXPECT_EQ(w.window().text, u"(plain)");
  ASSERT_EQ(w.hooks.htmlSeen.size(), 1u);
  EXPECT_EQ(w.hooks.htmlSeen[0], u"<p>Hi</p>\r\n");
}

TEST(ViewWindowTest, TheSourceOfAnHtmlMessageStaysHtml) {
  ViewWorld w;
  ItemPtr item = w.Add(u"html", "--b\r\nContent-Type: text/html\r\n\r\n<p>Hi</p>\r\n--b--\r\n");
  item->ContentType = WStr(u"multipart/alternative; boundary=b");
  item->Multipart = 1;
  w.attachments.entries = {{kCmdSourceView, u"ｿｰｽ表示"}};
  w.attachments.outcome = AttachmentOutcome::ShowSource;
  w.ShowList();
  w.Open(item);
  EXPECT_EQ(w.window().text, u"(plain)");
  w.view.Command(kCmdSourceView);
  EXPECT_EQ(w.window().text, u"--b\r\nContent-Type: text/html\r\n\r\n<p>Hi</p>\r\n--b--\r\n");
  EXPECT_EQ(w.hooks.htmlSeen.size(), 1u);
}

TEST(ViewWindowTest, MarksToggleAndFollowTheBox) {
  ViewWorld w;
  ItemPtr a = w.Add(u"a", "x\r\n");
  w.ShowList();
  w.Open(a);
  w.view.Command(40006);
  EXPECT_EQ(a->Mark, kMarkDownload);
  EXPECT_TRUE(ViewCommandTicked(40006, w.view.MenuFacts()));
  w.view.Command(40007);
  EXPECT_EQ(a->Mark, kMarkDelete);
  EXPECT_FALSE(ViewCommandTicked(40006, w.view.MenuFacts()));
  EXPECT_TRUE(ViewCommandTicked(40007, w.view.MenuFacts()));
  w.view.Command(40007);
  EXPECT_EQ(a->Mark, kStateOpened);
  // While a run carries out the account's marks they stay as they are.
  w.hooks.executing = true;
  EXPECT_FALSE(ViewCommandEnabled(40006, w.view.MenuFacts()));
  w.view.Command(40006);
  EXPECT_EQ(a->Mark, kStateOpened);
  w.hooks.executing = false;
  // Items of the save box take no marks.
  ItemPtr saved = w.Add(u"s", "y\r\n", kStateOpened, kSaveBox);
  w.ShowList(kSaveBox);
  w.Open(saved);
  EXPECT_FALSE(ViewCommandEnabled(40007, w.view.MenuFacts()));
  w.view.Command(40007);
  EXPECT_EQ(saved->Mark, kStateOpened);
}

TEST(ViewWindowTest, NavigationFollowsTheListRows) {
  ViewWorld w;
  ItemPtr a = w.Add(u"a", "a\r\n", kStateOpened);
  w.Add(u"h", "", kStateHeaderOnly);
  ItemPtr c = w.Add(u"c", "c\r\n", kStateOpened);
  ItemPtr d = w.Add(u"d", "d\r\n", kStateUnopened);
  w.ShowList();
  w.Open(a);
  struct Step {
    int command;
    ItemPtr expected;
  } steps[] = {{40013, c}, {40015, a}, {40041, a}, {40042, c}};
  for (const Step& s : steps) {
    w.view.Command(s.command);
    EXPECT_EQ(w.Shown(), s.expected) << s.command;
    EXPECT_EQ(w.list.SelectedCount(), 1);
    EXPECT_EQ(w.list.ItemOfRow(w.list.FocusRow()), s.expected);
  }
  EXPECT_EQ(w.hooks.viewShown, 0);
  // Next unread goes on from the shown row, and from the top when needed.
  w.view.Command(40014);
  EXPECT_EQ(w.Shown(), d);
  EXPECT_EQ(w.hooks.viewShown, 1);
  w.view.Command(40013);  // the last row: nothing changes
  EXPECT_EQ(w.Shown(), d);
  a->Status = kStateUnopened;
  w.view.Command(40014);
  EXPECT_EQ(w.Shown(), a);
  EXPECT_EQ(a->Status, kStateOpened);
  w.view.Command(40014);  // none left: nothing changes
  EXPECT_EQ(w.Shown(), a);
  EXPECT_EQ(w.hooks.viewShown, 2);
}

TEST(ViewWindowTest, SpacePagesAndThenGoesToTheNextUnread) {
  ViewWorld w;
  ItemPtr a = w.Add(u"a", "long\r\n", kStateUnopened);
  w.Add(u"b", "b\r\n", kStateOpened);
  ItemPtr c = w.Add(u"c", "c\r\n", kStateUnopened);
  w.ShowList();
  w.Open(a);
  w.window().pagesLeft = 1;
  w.view.Command(kCmdSpace);
  EXPECT_EQ(w.Shown(), a);
  w.view.Command(kCmdSpace);  // already on the last page
  EXPECT_EQ(w.Shown(), c);
  EXPECT_EQ(c->Status, kStateOpened);
  EXPECT_EQ(w.hooks.viewShown, 1);
}

TEST(ViewWindowTest, FindInOneMessage) {
  ViewWorld w;
  w.settings.AllFind = 0;
  ItemPtr a = w.Add(u"a", "aaa Abc\r\n");
  w.ShowList();
  w.Open(a);
  w.dialogs.push(FindReply(u"aa", false));
  w.view.Command(40088);
  EXPECT_EQ(w.window().selStart, 0u);
  // Overlapping matches: the next one starts one character later.
  w.view.Command(40090);
  EXPECT_EQ(w.window().selStart, 1u);
  // From the end it starts again at the top of the text.
  w.view.Command(40090);
  EXPECT_EQ(w.window().selStart, 0u);
  EXPECT_EQ(w.dialogs.shown().size(), 1u);
  // Letters folded unless MstchCase.
  w.dialogs.push(FindReply(u"abc", false));
  w.view.Command(40088);
  EXPECT_EQ(w.window().Selected(), u"Abc");
  w.dialogs.push([](DialogModel& d) {
    d.Type(FindDialog::kText, u"abc");
    d.SetChecked(FindDialog::kMatchCase, true);
    return d.Ok();
  });
  w.view.Command(40088);
  ASSERT_EQ(w.messages.requests().size(), 1u);
  EXPECT_EQ(w.messages.requests()[0].text, u"\"abc\" が見つかりません");
  EXPECT_EQ(w.messages.requests()[0].caption, u"検索");
}

TEST(ViewWindowTest, FindProposesTheSelectionAndF3WithoutTextAsks) {
  ViewWorld w;
  ItemPtr a = w.Add(u"a", "one two\r\n");
  w.ShowList();
  w.Open(a);
  w.window().Select(4, 7);
  WStr proposed;
  w.dialogs.push([&proposed](DialogModel& d) {
    proposed = d.At(FindDialog::kText).text;
    d.Cancel();
    return false;
  });
  w.view.Command(40090);  // no search text yet: the dialog opens
  EXPECT_EQ(proposed, u"two");
  EXPECT_EQ(w.dialogs.shown().size(), 1u);
  // An empty search text counts as none: F3 asks again.
  w.dialogs.push([](DialogModel& d) {
    d.Type(FindDialog::kText, u"");
    d.Ok();
    d.Cancel();
    return false;
  });
  w.window().Select(0, 0);
  w.view.Command(40088);
  EXPECT_EQ(*w.view.SearchText(), u"");
  w.view.Command(40090);
  EXPECT_EQ(w.dialogs.shown().size(), 3u);
}

class FindAcrossTest : public ::testing::Test {
 protected:
  FindAcrossTest() {
    a = w.Add(u"first", "nothing here\r\n", kStateOpened);
    b = w.Add(u"second target", "nor here\r\n", kStateOpened);
    c = w.Add(u"third", "the target is here\r\n", kStateOpened);
    w.ShowList();
    w.Open(a);
  }
  void RunSearch() {
    w.loop.runUntilIdle();
  }
  ViewWorld w;
  ItemPtr a, b, c;
};

TEST_F(FindAcrossTest, MovesOneMessagePerTurnToTheMatch) {
  w.dialogs.push(FindReply(u"target", true));
  w.view.Command(40088);
  // Nothing moved yet: each message is its own turn of the loop.
  EXPECT_EQ(w.Shown(), a);
  EXPECT_TRUE(w.view.Searching());
  RunSearch();
  EXPECT_EQ(w.Shown(), c);
  EXPECT_EQ(w.window().Selected(), u"target");
  EXPECT_FALSE(w.view.Searching());
  EXPECT_EQ(w.list.ItemOfRow(w.list.FocusRow()), c);
}

TEST_F(FindAcrossTest, SubjectsStopTheSearchWhenAsked) {
  w.dialogs.push(FindReply(u"target", true, true));
  w.view.Command(40088);
  RunSearch();
  EXPECT_EQ(w.Shown(), b);
  EXPECT_EQ(w.window().selEnd, 0u);
  EXPECT_EQ(w.settings.SubjectFind, 1);
}

TEST_F(FindAcrossTest, AtTheEndTheUserChoosesWhetherToStartAgain) {
  struct Case {
    MessageAnswer answer;
    const char16_t* text;
  } cases[] = {{MessageAnswer::No, u"here"}, {MessageAnswer::Yes, u"nothing"}};
  for (const Case& k : cases) {
    w.view.Command(40013);
    w.view.Command(40013);
    ASSERT_EQ(w.Shown(), c);
    w.messages.clear();
    w.messages.answer(k.answer);
    w.dialogs.push(FindReply(k.text, true));
    w.window().Select(w.window().text.size(), w.window().text.size());
    w.view.Command(40088);
    RunSearch();
    ASSERT_EQ(w.messages.requests().size(), 1u);
    EXPECT_EQ(w.messages.requests()[0].caption, u"\"" + WStr(k.text) + u"\" の検索");
    EXPECT_EQ(w.messages.requests()[0].text, u"最後まで検索しました\n初めから検索しなおしますか？");
    EXPECT_EQ(w.messages.requests()[0].defaultAnswer, MessageAnswer::No);
    if (k.answer == MessageAnswer::No) {
      EXPECT_EQ(w.Shown(), c);  // the last message stays
    } else {
      EXPECT_EQ(w.Shown(), a);
      EXPECT_EQ(w.window().Selected(), u"nothing");
    }
    EXPECT_FALSE(w.view.Searching());
    EXPECT_FALSE(w.window().destroyed);
  }
}

TEST_F(FindAcrossTest, EscapeStopsTheSearchWithoutClosing) {
  w.dialogs.push(FindReply(u"absent", true));
  w.view.Command(40088);
  w.loop.post([this] { w.view.Command(40012); });  // the key comes in between two messages
  RunSearch();
  EXPECT_FALSE(w.view.Searching());
  EXPECT_FALSE(w.window().destroyed);
  EXPECT_TRUE(w.view.IsOpen());
  EXPECT_TRUE(w.messages.requests().empty());
  // The next Escape closes.
  w.view.Command(40012);
  EXPECT_TRUE(w.window().destroyed);
  EXPECT_EQ(w.hooks.mainShown, 1);
}

TEST(ViewLinksTest, LinkAtASelection) {
  struct Case {
    const char16_t* text;
    std::size_t start, end;
    LinkKind kind;
    const char16_t* link;
  } cases[] = {
      {u"see <http://example.jp/a?b=c> now", 5, 9, LinkKind::Web, u"http://example.jp/a?b=c"},
      {u"(HTTPS://Example.jp/x)", 0, 3, LinkKind::Web, u"HTTPS://Example.jp/x"},
      {u"go ftp://ftp.example.jp/pub\r\nnext", 3, 6, LinkKind::Web, u"ftp://ftp.example.jp/pub"},
      {u"url:http://a.jp\"b", 0, 1, LinkKind::Web, u"http://a.jp"},
      {u"mail taro@example.jp today", 5, 9, LinkKind::Mail, u"taro@example.jp"},
      {u"<mailto:hanako@example.jp?subject=x>", 0, 1, LinkKind::Mail, u"mailto:hanako@example.jp?subject=x"},
      {u"two a@b@c here", 4, 5, LinkKind::None, nullptr},
      {u"plain words", 0, 5, LinkKind::None, nullptr},
      {u"http://a.jp", 3, 3, LinkKind::None, nullptr},  // nothing selected
  };
  for (const Case& c : cases) {
    const Link link = LinkAt(c.text, c.start, c.end);
    EXPECT_EQ(link.kind, c.kind) << WideToUtf8(c.text);
    if (c.link) {
      EXPECT_EQ(link.text, c.link) << WideToUtf8(c.text);
    }
  }
  const std::vector<Link> links = FindLinks(u"a <http://x.jp> b c@d.jp\r\nhttps://y.jp");
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].start, 3u);
  EXPECT_EQ(links[1].text, u"c@d.jp");
  EXPECT_EQ(links[2].kind, LinkKind::Web);
}

TEST(ViewWindowLinksTest, DoubleClicksOpenBrowserOrCompose) {
  ViewWorld w;
  ItemPtr a = w.Add(u"a", "Web <http://example.jp/> or taro@example.jp\r\n");
  w.ShowList();
  w.Open(a);
  w.settings.URLApp = u"iexplore.exe";  // the old default counts as empty
  w.view.DoubleClickAt(10);
  ASSERT_EQ(w.launcher.opened().size(), 1u);
  EXPECT_EQ(w.launcher.opened()[0], "http://example.jp/");
  w.settings.URLApp = u"firefox";
  w.view.DoubleClickAt(10);
  ASSERT_EQ(w.launcher.started().size(), 1u);
  EXPECT_EQ(w.launcher.started()[0], (std::vector<std::string>{"firefox", "http://example.jp/"}));
  EXPECT_FALSE(w.window().hidden);
  w.view.DoubleClickAt(30);
  ASSERT_EQ(w.windows.fromText.size(), 1u);
  EXPECT_EQ(w.windows.fromText[0], u"taro@example.jp");
  EXPECT_TRUE(w.window().hidden);
  w.view.DoubleClickAt(1);  // "Web" is no link
  EXPECT_EQ(w.launcher.opened().size(), 1u);
  EXPECT_EQ(w.windows.fromText.size(), 1u);
}

TEST(ViewWindowTest, CommandsAfterTheItemLeftTheList) {
  ViewWorld w;
  ItemPtr a = w.Add(u"a", "text\r\n");
  w.Add(u"b", "more\r\n");
  w.ShowList();
  w.Open(a);
  w.RemoveFromList(a);
  for (int id : {40006, 40007, 40013, 40015, 40014, 40088, 40090, 40028, 40068, 40087, 40085, 40129, 501,
                 kCmdCtrlSpace}) {
    w.messages.clear();
    w.view.Command(id);
    ASSERT_EQ(w.messages.requests().size(), 1u) << id;
    EXPECT_EQ(w.messages.requests()[0].text, u"一覧からﾒｰﾙが見つかりません") << id;
  }
  EXPECT_TRUE(w.dialogs.shown().empty());
  EXPECT_TRUE(w.windows.composes.empty());
  EXPECT_TRUE(w.chooser.requests().empty());
  EXPECT_EQ(a->Mark, kStateOpened);
  // The window's own commands still work.
  w.messages.clear();
  w.view.Command(40010);
  EXPECT_EQ(w.window().Selected(), u"text\r\n");
  w.view.Command(40044);
  EXPECT_EQ(w.window().copies, 1);
  w.view.Command(40026);
  w.view.Command(40078);
  EXPECT_EQ(w.window().headerLines, 3);
  EXPECT_TRUE(w.messages.requests().empty());
  w.view.Command(1);
  EXPECT_TRUE(w.window().destroyed);
  EXPECT_FALSE(w.view.IsOpen());
}

TEST(ViewWindowTest, WrapAndDateToggle) {
  ViewWorld w;
  ItemPtr a = w.Add(u"a", "text\r\n");
  w.settings.WordBreakFlag = 1;
  w.ShowList();
  w.Open(a);
  EXPECT_TRUE(w.window().wrap);
  w.view.Command(40026);
  EXPECT_FALSE(w.window().wrap);
  EXPECT_EQ(w.settings.WordBreakFlag, 0);
  EXPECT_FALSE(ViewCommandTicked(40026, w.view.MenuFacts()));
  w.view.Command(40078);
  EXPECT_EQ(w.settings.ViewShowDate, 1);
  EXPECT_EQ(w.window().headerLines, 3);
  EXPECT_NE(w.window().header.find(u"\r\n日付: 2004/01/02 10:00"), WStr::npos);
  w.view.Command(40078);
  EXPECT_EQ(w.window().headerLines, 2);
  EXPECT_EQ(w.window().header.find(u"日付"), WStr::npos);
}

TEST(ViewWindowTest, ReplyAndAddressInformation) {
  ViewWorld w;
  ItemPtr a = w.Add(u"a", "text\r\n");
  w.ShowList();
  w.Open(a);
  w.windows.answer = 2;  // waits for the outside editor: the view stays
  w.view.Command(40028);
  EXPECT_FALSE(w.window().hidden);
  w.windows.answer = 1;
  w.view.Command(40068);
  ASSERT_EQ(w.windows.composes.size(), 2u);
  EXPECT_EQ(w.windows.composes[1].mode, 2);
  EXPECT_EQ(w.windows.composes[1].box, w.account);
  EXPECT_EQ(w.windows.composes[1].item, a);
  EXPECT_FALSE(w.windows.composes[0].all);
  EXPECT_TRUE(w.windows.composes[1].all);
  EXPECT_TRUE(w.window().hidden);
  w.view.Command(40087);
  ASSERT_EQ(w.addressInfo.shown.size(), 1u);
  EXPECT_EQ(w.addressInfo.shown[0], a);
}

TEST(ViewWindowFilesTest, SaveAsTextWritesHeaderAndBodyInTheCodePage) {
  TempFolder dir;
  ViewWorld w(dir.path() + "/");
  ItemPtr a = w.Add(u"件名: a/b", "本文\r\n");
  a->Body = SystemCodePage::ToNarrow(u"本文\r\n");
  a->MessageId = WStr(u"<id@x>");
  w.ShowList();
  w.Open(a);
  const std::string path = dir / "saved.txt";
  w.chooser.choosePath(Utf8ToWide(path));
  w.view.Command(40085);
  ASSERT_EQ(w.chooser.requests().size(), 1u);
  EXPECT_EQ(w.chooser.requests()[0].fileName, u"件名_ a_b.txt");
  EXPECT_EQ(w.chooser.requests()[0].filters, std::vector<WStr>{u"ﾃｷｽﾄ ﾌｧｲﾙ (*.txt)"});
  EXPECT_TRUE(w.chooser.requests()[0].save);
  const ReadResult saved = w.fs.readAll(path);
  ASSERT_EQ(saved.status, ReadStatus::Ok);
  EXPECT_EQ(saved.data, SystemCodePage::ToNarrow(u"From: 太郎 <taro@example.jp>\r\nTo: me@example.jp\r\nCc: \r\n"
                                                 u"Subject: 件名: a/b\r\nDate: 2004/01/02 10:00\r\n"
                                                 u"Message-ID: <id@x>\r\n\r\n本文\r\n"));
  // Cancelling the chooser is no failure.
  w.chooser.cancel();
  w.view.Command(40085);
  EXPECT_TRUE(w.messages.requests().empty());
  // A folder that cannot be written is.
  w.chooser.choosePath(Utf8ToWide(dir / "missing/x.txt"));
  w.view.Command(40085);
  ASSERT_EQ(w.messages.requests().size(), 1u);
  EXPECT_EQ(w.messages.requests()[0].text, u"保存に失敗しました");
}

TEST(ViewWindowFilesTest, OutsideViewer) {
  TempFolder dir;
  ViewWorld w(dir.path() + "/");
  ItemPtr a = w.Add(u"a", "body\r\n", kStateUnopened);
  ItemPtr b = w.Add(u"b", "body b\r\n", kStateUnopened);
  w.ShowList();
  w.settings.ViewApp = u"less";
  w.settings.ViewAppCmdLine = u"-N \"%1\"";
  w.settings.ViewFileHeader = u"Subject: %s\r\n\r\n";
  // DefViewApp prefers the outside viewer; the item counts as opened, no window.
  w.settings.DefViewApp = 1;
  EXPECT_FALSE(w.Open(a));
  EXPECT_TRUE(w.hooks.windows.empty());
  EXPECT_EQ(a->Status, kStateOpened);
  const std::string file = dir / "$dudo_view.txt";
  ASSERT_EQ(w.launcher.started().size(), 1u);
  EXPECT_EQ(w.launcher.started()[0], (std::vector<std::string>{"less", "-N", file}));
  EXPECT_EQ(w.fs.readAll(file).data, "Subject: a\r\n\r\nbody\r\n");
  // Shift turns the preference round.
  EXPECT_TRUE(w.Open(b, true));
  // From the window; ViewAppClose closes it after the start.
  w.settings.ViewAppClose = 1;
  w.view.Command(40129);
  EXPECT_EQ(w.launcher.started().size(), 2u);
  EXPECT_TRUE(w.window().destroyed);
  // A viewer that does not start.
  w.launcher.failStarts(true);
  w.settings.DefViewApp = 1;
  EXPECT_FALSE(w.Open(a));
  ASSERT_EQ(w.messages.requests().size(), 1u);
  EXPECT_EQ(w.messages.requests()[0].text, u"表示に失敗しました");
}

TEST(ViewWindowAttachmentsTest, EntriesAndCommandsGoThroughTheInterface) {
  ViewWorld w;
  ItemPtr a = w.Add(u"a",
                    "--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b\r\nContent-Type: image/png; name=\"p.png\"\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\niVBORw0=\r\n--b--\r\n");
  a->ContentType = WStr(u"multipart/mixed; boundary=\"b\"");
  a->Multipart = 1;
  w.attachments.entries = {{kCmdSourceView, u"ｿｰｽ表示"}, {0, u""}, {501, u"p.png"}, {502, u"cut", true}};
  w.ShowList();
  w.Open(a);
  EXPECT_EQ(w.window().text, u"hello");
  EXPECT_EQ(w.attachments.partCounts.back(), 2u);
  EXPECT_EQ(w.view.Entries().size(), 4u);
  w.view.Command(502);  // greyed
  w.view.Command(503);  // not offered
  EXPECT_TRUE(w.attachments.commands.empty());
  w.attachments.outcome = AttachmentOutcome::Failed;
  w.view.Command(501);
  ASSERT_EQ(w.messages.requests().size(), 1u);
  EXPECT_EQ(w.messages.requests()[0].text, u"保存に失敗しました");
  w.attachments.outcome = AttachmentOutcome::ShowSource;
  w.view.Command(kCmdSourceView);
  EXPECT_EQ(w.view.Mode(), kBodySource);
  EXPECT_EQ(w.attachments.modesSeen.back(), kBodySource);
  EXPECT_NE(w.window().text.find(u"iVBORw0="), WStr::npos);
  // A body rebuilt under the view is parsed again before any entry is used.
  w.attachments.outcome = AttachmentOutcome::Done;
  w.attachments.commands.clear();
  const std::size_t shows = w.attachments.modesSeen.size();
  a->Body = *a->Body + "x";
  w.view.Command(kCmdSourceView);
  EXPECT_TRUE(w.attachments.commands.empty());
  EXPECT_EQ(w.attachments.modesSeen.size(), shows + 1);
  w.view.Command(kCmdSourceView);
  EXPECT_EQ(w.attachments.commands, std::vector<int>{kCmdSourceView});
  // So does a refresh after a run rebuilt the body; an unchanged body is not parsed again.
  a->Body = "--b\r\nContent-Type: text/plain\r\n\r\nrebuilt\r\n--b--\r\n";
  w.view.Refresh();
  EXPECT_EQ(w.attachments.partCounts.back(), 1u);
  EXPECT_EQ(w.view.Mode(), kBodySource);  // in the mode it was shown in
  EXPECT_NE(w.window().text.find(u"rebuilt"), WStr::npos);
  const std::size_t parsed = w.attachments.modesSeen.size();
  w.view.Refresh();
  EXPECT_EQ(w.attachments.modesSeen.size(), parsed);
}

TEST(ViewWindowTest, ClosingFromTheProgramLeavesTheMainWindowAlone) {
  ViewWorld w;
  ItemPtr a = w.Add(u"a", "text\r\n");
  w.ShowList();
  w.Open(a);
  w.view.CloseWithoutMain();
  EXPECT_TRUE(w.window().destroyed);
  EXPECT_EQ(w.hooks.mainShown, 0);
  // A new open makes a new window.
  EXPECT_TRUE(w.Open(a));
  EXPECT_EQ(w.hooks.windows.size(), 2u);
}

}  // namespace
}  // namespace derur
