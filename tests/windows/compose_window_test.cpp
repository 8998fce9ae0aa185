#include <windows/compose_window.h>

#include <functional>
#include <set>

#include <gtest/gtest.h>

#include <platform/sim/recording_launcher.h>
#include <platform/sim/recording_view_notifier.h>
#include <platform/sim/scripted_ui.h>
#include <platform/sim/sim_clock.h>
#include <platform/sim/sim_event_loop.h>
#include <store/mailbox_file.h>
#include <text/code_page.h>
#include <text/utf8.h>
#include <windows/compose_menu.h>
#include <windows/text_positions.h>

#include "../platform/temp_folder.h"
#include "compose_world.h"

namespace derur {
namespace {

std::string U8(WView text) { return WideToUtf8(text); }

struct FakeView : ComposeView {
  struct State {
    WStr title, header, text;
    bool modified = false, shown = false, wordBreak = false, alive = true;
    std::size_t selFrom = 0, selTo = 0;
    std::vector<int> edits;
  };
  explicit FakeView(State& s) : s(s) {}
  ~FakeView() override { s.alive = false; }
  void SetTitle(const WStr& t) override { s.title = t; }
  void SetHeader(const WStr& h) override { s.header = h; }
  void SetText(const WStr& t) override {
    s.text = t;
    s.modified = false;
  }
  WStr Text() const override { return s.text; }
  bool Modified() const override { return s.modified; }
  void Select(std::size_t from, std::size_t to) override {
    s.selFrom = from;
    s.selTo = to;
  }
  void ReplaceSelection(const WStr& t) override {
    s.text.replace(s.selFrom, s.selTo - s.selFrom, t);
    s.modified = true;
  }
  void SetWordBreak(bool on) override { s.wordBreak = on; }
  void EditCommand(int command) override { s.edits.push_back(command); }
  void Show() override { s.shown = true; }
  void Hide() override { s.shown = false; }
  State& s;
};

struct FakeFactory : ComposeViewFactory {
  std::unique_ptr<ComposeView> Create() override {
    if (fail) return nullptr;
    views.push_back(std::make_unique<FakeView::State>());
    return std::make_unique<FakeView>(*views.back());
  }
  FakeView::State& last() { return *views.back(); }
  bool fail = false;
  std::vector<std::unique_ptr<FakeView::State>> views;
};

// Each dialog plays the user through a function; none set means cancel.
struct FakeDialogs : ComposeDialogs {
  using Reply = std::function<bool(MailItem&)>;
  bool SendInformation(MailItem& item) override { return Run(sendInfo, item, sendInfoRuns); }
  bool Attachments(MailItem& item) override { return Run(attachments, item, attachmentRuns); }
  bool Encoding(MailItem& item) override { return Run(encoding, item, encodingRuns); }
  static bool Run(const Reply& r, MailItem& item, int& runs) {
    ++runs;
    return r && r(item);
  }
  Reply sendInfo, attachments, encoding;
  int sendInfoRuns = 0, attachmentRuns = 0, encodingRuns = 0;
};

struct FakeHost : ComposeHost {
  bool Busy() const override { return busy; }
  bool SendNow(const ItemPtr& item) override {
    sent.push_back(item);
    return !busy;
  }
  void ShowMain() override { ++mainShown; }
  void ShowBox(int box) override { showBox(box); }
  void RefreshCounts() override { ++counts; }
  void CloseView() override { ++viewClosed; }
  bool ShiftHeld() const override { return shift; }
  std::function<void(int)> showBox = [](int) {};
  bool busy = false, shift = false;
  std::vector<ItemPtr> sent;
  int mainShown = 0, counts = 0, viewClosed = 0;
};

class ComposeTest : public ::testing::Test, public test::ComposeSims {
 protected:
  ComposeTest() {
    dataDir = temp.path() + "/";
    dateSettings.TimeZone = u"+0900";
    table[kSaveBox].Name = u"[保存箱]";
    table[kSendBox].Name = u"[送信箱]";
    account = table.CreateMailBox();
    table[account].Name = u"仕事";
    table[account].UserName = u"山田 太郎";
    table[account].MailAddress = u"taro@example.jp";
    compose.SetHost(&host);
    host.showBox = [this](int box) { list.Show(&table[box], box, box == kSendBox ? BoxKind::SendBox : BoxKind::Account); };
    // The send information dialog as a user who only presses OK, naming the account.
    dialogs.sendInfo = [this](MailItem& item) {
      sendInfoSaw.push_back(item.Mark);
      if (!item.MailBoxName) item.MailBoxName = table[account].Name;
      return true;
    };
  }

  FakeView::State& View() { return factory.last(); }
  // Types into the window as the user would.
  void Type(const WStr& text) {
    View().text = text;
    View().modified = true;
  }
  ItemPtr Received() {
    auto item = std::make_shared<MailItem>();
    item->From = u"\"鈴木 花子\" <hanako@example.com>";
    item->To = u"taro@example.jp";
    item->Subject = u"会議";
    item->Date = u"2027/01/04 10:00";
    item->MessageId = u"<m1@example.com>";
    item->Body = SystemCodePage::ToNarrow(u"明日は10時です。\r\nよろしく\r\n");
    return item;
  }
  MailBox& SendBox() { return table[kSendBox]; }

  TempFolder temp;
  std::string dataDir;
  FakeFactory factory;
  FakeDialogs dialogs;
  FakeHost host;
  int account = 0;
  std::vector<int> sendInfoSaw;
  ComposeWindows compose{Services(factory, dialogs), table, settings, list, dataDir};
};

TEST(ReplyFields, SubjectTakesOffOnePrefix) {
  struct Case {
    OptW subject;
    const char16_t* reSubject;
    const char16_t* expected;
  } cases[] = {
      {u"RE: Hello", u"Re: ", u"Re: Hello"},
      {u"Re: Re: Hello", u"Re: ", u"Re: Re: Hello"},
      {u"re:Hello", u"Re: ", u"Re: Hello"},
      {u"Re:   Hello", u"Re: ", u"Re: Hello"},
      {u"Ｒｅ: 会議", u"Re: ", u"Re: Ｒｅ: 会議"},
      {u"返信: 会議", u"返信: ", u"返信: 会議"},
      {u"Re: 会議", u"返信: ", u"返信: 会議"},
      {std::nullopt, u"Re: ", u"Re: "},
  };
  MailBoxTable table;
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.subject.value_or(u"(none)")));
    MailItem source, reply;
    source.Subject = c.subject;
    FillReplyFields(reply, source, table, kSaveBox, false, c.reSubject);
    EXPECT_EQ(U8(reply.Subject.view()), U8(c.expected));
  }
}

TEST(ReplyFields, ThreadHeadersOnlyForRealIdentities) {
  struct Case {
    OptW messageId, inReplyTo;
    OptW expectedInReplyTo, expectedReferences;
  } cases[] = {
      {u"<b@x>", u"<a@x>", u"<b@x>", u"<a@x> <b@x>"},
      {u"<b@x>", std::nullopt, u"<b@x>", u"<b@x>"},
      {u"<b@x>", u"junk", u"<b@x>", u"<b@x>"},
      {u"20270104.abc", u"<a@x>", std::nullopt, std::nullopt},  // a substitute identity
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  MailBoxTable table;
  for (const Case& c : cases) {
    MailItem source, reply;
    source.MessageId = c.messageId;
    source.InReplyTo = c.inReplyTo;
    FillReplyFields(reply, source, table, kSaveBox, false, u"Re: ");
    EXPECT_EQ(reply.InReplyTo, c.expectedInReplyTo);
    EXPECT_EQ(reply.References, c.expectedReferences);
  }
}

TEST(ReplyFields, ReplyAllKeepsDisplayNamesAndLeavesOutTheUserAndTheAddressee) {
  MailBoxTable table;
  const int account = table.CreateMailBox();
  table[account].Name = u"仕事";
  table[account].MailAddress = u"Taro@Example.JP";

  MailItem source;
  source.From = u"\"鈴木, 花子\" <hanako@example.com>";
  source.To = u"taro@example.jp, \"佐藤 次郎\" <jiro@example.com>,, ";
  source.Cc = u"Hanako@example.com (again), 三郎 <saburo@example.com>";
  MailItem reply;
  FillReplyFields(reply, source, table, account, true, u"Re: ");
  EXPECT_EQ(U8(reply.MailBoxName.view()), "仕事");
  EXPECT_EQ(U8(reply.To.view()), U8(*source.From));
  EXPECT_EQ(U8(reply.Cc.view()), "\"佐藤 次郎\" <jiro@example.com>,\r\n 三郎 <saburo@example.com>");

  // With a Reply-To the answer goes there, and the sender joins the Cc.
  source.ReplyTo = u"list@example.com";
  MailItem toList;
  FillReplyFields(toList, source, table, account, true, u"Re: ");
  EXPECT_EQ(U8(toList.To.view()), "list@example.com");
  EXPECT_EQ(U8(toList.Cc.view()),
            "\"佐藤 次郎\" <jiro@example.com>,\r\n Hanako@example.com (again),\r\n 三郎 <saburo@example.com>,\r\n "
            "\"鈴木, 花子\" <hanako@example.com>");

  // Nobody left: no Cc at all. A local box takes the source's account name.
  MailItem alone, aloneReply;
  alone.MailBoxName = u"仕事";
  alone.From = u"hanako@example.com";
  alone.To = u"taro@example.jp";
  FillReplyFields(aloneReply, alone, table, kSaveBox, true, u"Re: ");
  EXPECT_FALSE(aloneReply.Cc);
  EXPECT_EQ(U8(aloneReply.MailBoxName.view()), "仕事");
}

TEST(ComposeText, LineEndsAndPositionsMapBothWays) {
  const WStr stored = u"a😀\r\nb\r\n\r\n①";
  const WStr control = ToControlText(stored);
  EXPECT_EQ(control, u"a😀\nb\n\n①");
  EXPECT_EQ(FromControlText(control), stored);
  EXPECT_EQ(FromControlText(u"x\r\ny\nz"), u"x\r\ny\r\nz");
  const TextPositions positions(stored);
  for (std::size_t pos : {0u, 3u, 5u, 6u, 8u, 10u}) {
    const std::size_t c = positions.ToControl(pos);
    EXPECT_EQ(positions.ToCore(c), pos) << pos;
  }
  EXPECT_EQ(control[positions.ToControl(10)], u'①');
}

TEST(ComposeMenu, EveryKeyReachesACommandOfTheMenus) {
  std::set<int> commands;
  for (ComposeMenu m : {ComposeMenu::File, ComposeMenu::Edit})
    for (const MenuRow& r : ComposeMenuRows(m).rows)
      if (r.command) commands.insert(r.command);
  for (const KeyRow& k : ComposeKeys())
    EXPECT_TRUE(commands.count(k.command) || k.command == kComposeContextMenu) << k.key;
  EXPECT_FALSE(ComposeCommandEnabled(kComposeCut, false));
  EXPECT_TRUE(ComposeCommandEnabled(kComposeCut, true));
  EXPECT_TRUE(ComposeCommandEnabled(kComposePaste, false));
}

TEST_F(ComposeTest, NewMessageCancelledInSendInformationLeavesNoTrace) {
  dialogs.sendInfo = nullptr;
  EXPECT_EQ(compose.OpenCompose(kComposeNew, account, nullptr, false), 0);
  EXPECT_FALSE(compose.IsOpen());
  EXPECT_TRUE(factory.views.empty());
  EXPECT_EQ(SendBox().ItemCnt(), 0);
}

TEST_F(ComposeTest, NewMessageShowsTheSignatureTitleAndHeader) {
  table[account].Signature = u"--\r\n.太郎";
  dialogs.sendInfo = [this](MailItem& item) {
    item.MailBoxName = u"仕事";
    item.To = u"\"花子\" <hanako@example.com>";
    item.Cc = u"a@x, b@y";
    item.Subject = u"こんにちは";
    item.Attach = u"/tmp/docs/表.xls|/tmp/b.txt";
    return true;
  };
  EXPECT_EQ(compose.OpenCompose(kComposeNew, account, nullptr, false), 1);
  EXPECT_TRUE(View().shown);
  EXPECT_EQ(U8(View().title), "ﾒｰﾙ編集 - [こんにちは]");
  EXPECT_EQ(U8(View().header),
            "ｱｶｳﾝﾄ: 仕事\r\n宛先: \"花子\" <hanako@example.com> (Cc: a@x, b@y)\r\n件名: こんにちは (表.xls, b.txt)");
  // The signature's dot line shows as written though the body doubles it.
  EXPECT_EQ(U8(View().text), "\n--\n.太郎");
  EXPECT_EQ(*compose.Item()->Body, SystemCodePage::ToNarrow(u"\r\n--\r\n..太郎"));
  EXPECT_FALSE(View().modified);
  EXPECT_EQ(compose.Item()->EditWnd, &compose);
  EXPECT_EQ(compose.Item()->Download, 1);
}

TEST_F(ComposeTest, ReplyQuotesTheMessageWhenTheBoxIsTicked) {
  settings.ReHeader = u"%f wrote:\r\n";
  table[account].Signature = u"taro";
  ItemPtr source = Received();
  EXPECT_EQ(compose.OpenCompose(kComposeReply, account, source, false), 1);
  ASSERT_EQ(sendInfoSaw, std::vector<int>{1});  // the quote box was offered
  const MailItem& reply = *compose.Item();
  EXPECT_EQ(reply.Mark, 0);
  EXPECT_EQ(U8(reply.Subject.view()), "Re: 会議");
  EXPECT_EQ(U8(reply.InReplyTo.view()), "<m1@example.com>");
  EXPECT_EQ(U8(View().text), "\"鈴木 花子\" <hanako@example.com> wrote:\n\n>明日は10時です。\n>よろしく\n\ntaro");

  // Unticked, only the signature; a source without a body offers no box.
  compose.CloseAll();
  dialogs.sendInfo = [this](MailItem& item) {
    sendInfoSaw.push_back(item.Mark);
    item.Mark = 0;
    return true;
  };
  EXPECT_EQ(compose.OpenCompose(kComposeReply, account, source, false), 1);
  EXPECT_EQ(U8(View().text), "\ntaro");
  compose.CloseAll();
  source->Body.reset();
  compose.OpenCompose(kComposeReply, account, source, false);
  EXPECT_EQ(sendInfoSaw.back(), 0);
}

TEST_F(ComposeTest, StoreAppendsTheRowSelectsItAndShowsTheMain) {
  list.Show(&SendBox(), kSendBox, BoxKind::SendBox);
  compose.OpenCompose(kComposeNew, account, nullptr, false);
  compose.Item()->Subject = u"件名";
  Type(u".dot\nline");
  EXPECT_TRUE(compose.Command(kComposeSave));
  ASSERT_EQ(SendBox().ItemCnt(), 1);
  const ItemPtr item = SendBox().Items[0];
  EXPECT_EQ(*item->Body, "..dot\r\nline");
  EXPECT_EQ(U8(item->Size.view()), "11");
  EXPECT_EQ(item->EditWnd, nullptr);
  EXPECT_FALSE(compose.IsOpen());
  EXPECT_EQ(list.RowOf(item.get()), 0);
  EXPECT_TRUE(list.IsSelected(0));
  EXPECT_GE(host.mainShown, 1);
  EXPECT_EQ(messages.requests().size(), 0u);
  // AutoSave wrote SendBox.dat with the body.
  MailBox reread;
  ASSERT_TRUE(ReadMailBoxFile(fs, dataDir + "SendBox.dat", reread));
  ASSERT_EQ(reread.ItemCnt(), 1);
  EXPECT_EQ(*reread.Items[0]->Body, "..dot\r\nline");

  // Edited again, the text shows one dot, and the item stays in its place.
  EXPECT_EQ(compose.OpenCompose(kComposeEdit, kSendBox, item, false), 1);
  EXPECT_EQ(U8(View().text), ".dot\nline");
  Type(u"changed");
  compose.Command(kComposeSave);
  EXPECT_EQ(SendBox().ItemCnt(), 1);
  EXPECT_EQ(*item->Body, "changed");
}

TEST_F(ComposeTest, StoreWithoutQuestionsStillAddsTheRow) {
  settings.SelectSendBox = 0;
  list.Show(&SendBox(), kSendBox, BoxKind::SendBox);
  compose.OpenCompose(kComposeNew, account, nullptr, false);
  Type(u"①😀 no subject");  // a vendor character, one JIS cannot carry, no subject
  compose.CloseAll();
  EXPECT_TRUE(messages.requests().empty());
  EXPECT_EQ(dialogs.sendInfoRuns, 1);  // only the opening one
  ASSERT_EQ(SendBox().ItemCnt(), 1);
  EXPECT_EQ(list.RowOf(SendBox().Items[0].get()), 0);
  // The emoji is not lost: the item went to UTF-8.
  EXPECT_EQ(U8(SendBox().Items[0]->BodyCharset.view()), "UTF-8");
  EXPECT_EQ(*SendBox().Items[0]->Body, U8(u"①😀 no subject"));
  EXPECT_EQ(host.viewClosed, 1);
}

TEST_F(ComposeTest, VendorQuestionSelectsTheCharacterAfterASurrogatePair) {
  compose.OpenCompose(kComposeNew, account, nullptr, false);
  compose.Item()->Subject = u"s";
  Type(u"😀\nabc\n①x");
  messages.answer(MessageAnswer::No);
  compose.Command(kComposeSave);
  ASSERT_EQ(messages.requests().size(), 1u);
  EXPECT_EQ(U8(messages.requests()[0].text), "機種依存文字が存在しますがよろしいですか？");
  EXPECT_EQ(messages.requests()[0].defaultAnswer, MessageAnswer::No);
  EXPECT_EQ(View().text.substr(View().selFrom, View().selTo - View().selFrom), u"①");
  EXPECT_EQ(SendBox().ItemCnt(), 0);
  EXPECT_TRUE(compose.IsOpen());

  // Yes, then the pair itself is asked about: JIS cannot carry it.
  messages.answer(MessageAnswer::Yes);
  messages.answer(MessageAnswer::Yes);
  compose.Command(kComposeSave);
  ASSERT_EQ(messages.requests().size(), 3u);
  EXPECT_EQ(SendBox().ItemCnt(), 1);
}

TEST_F(ComposeTest, CharacterTheCharsetCannotCarryAsksForUtf8) {
  compose.OpenCompose(kComposeNew, account, nullptr, false);
  compose.Item()->Subject = u"s";
  Type(u"あ\n😀 smile");
  messages.answer(MessageAnswer::No);
  compose.Command(kComposeSave);
  ASSERT_EQ(messages.requests().size(), 1u);
  EXPECT_EQ(View().text.substr(View().selFrom, View().selTo - View().selFrom), u"😀");
  EXPECT_EQ(SendBox().ItemCnt(), 0);

  messages.answer(MessageAnswer::Yes);
  compose.Command(kComposeSave);
  ASSERT_EQ(SendBox().ItemCnt(), 1);
  const MailItem& item = *SendBox().Items[0];
  EXPECT_EQ(U8(item.BodyCharset.view()), "UTF-8");
  EXPECT_EQ(item.BodyEncoding, 2);
  EXPECT_EQ(*item.Body, "\xE3\x81\x82\r\n\xF0\x9F\x98\x80 smile");

  // A charset that carries the text asks nothing and stays.
  compose.OpenCompose(kComposeNew, account, nullptr, false);
  compose.Item()->Subject = u"s";
  compose.Item()->BodyCharset = u"ISO-8859-1";
  Type(u"café");
  compose.Command(kComposeSave);
  EXPECT_EQ(messages.requests().size(), 2u);
  EXPECT_EQ(U8(SendBox().Items[1]->BodyCharset.view()), "ISO-8859-1");
  EXPECT_EQ(*SendBox().Items[1]->Body, "caf\xE9");
}

TEST_F(ComposeTest, EmptySubjectRunsSendInformationAndItsCancelStops) {
  compose.OpenCompose(kComposeNew, account, nullptr, false);
  Type(u"body");
  dialogs.sendInfo = nullptr;
  compose.Command(kComposeSave);
  EXPECT_EQ(dialogs.sendInfoRuns, 2);
  EXPECT_EQ(SendBox().ItemCnt(), 0);
  dialogs.sendInfo = [](MailItem& item) {
    item.Subject = u"後から";
    return true;
  };
  compose.Command(kComposeSave);
  EXPECT_EQ(SendBox().ItemCnt(), 1);
}

TEST_F(ComposeTest, CancelQuestionAndReEntry) {
  compose.OpenCompose(kComposeNew, account, nullptr, false);
  // Unmodified text closes without a question.
  EXPECT_TRUE(compose.CloseRequested());
  EXPECT_TRUE(messages.requests().empty());

  compose.OpenCompose(kComposeNew, account, nullptr, false);
  Type(u"half written");
  // A second window asks in the first; No keeps it and opens nothing.
  messages.answer(MessageAnswer::No);
  EXPECT_EQ(compose.OpenCompose(kComposeNew, account, nullptr, false), 1);
  ASSERT_EQ(messages.requests().size(), 1u);
  EXPECT_EQ(U8(messages.requests()[0].text), "編集をｷｬﾝｾﾙしてもよろしいですか？");
  EXPECT_EQ(U8(messages.requests()[0].caption), "ﾒｰﾙ編集");
  EXPECT_EQ(factory.views.size(), 2u);
  EXPECT_EQ(U8(View().text), "half written");

  // Yes drops the new message and the next one opens.
  messages.answer(MessageAnswer::Yes);
  EXPECT_EQ(compose.OpenCompose(kComposeNew, account, nullptr, false), 1);
  EXPECT_FALSE(factory.views[1]->alive);
  EXPECT_EQ(factory.views.size(), 3u);
  EXPECT_EQ(SendBox().ItemCnt(), 0);

  // An edited SendBox item stays as it was stored last.
  Type(u"kept");
  compose.Command(kComposeSave);
  compose.OpenCompose(kComposeEdit, kSendBox, SendBox().Items[0], false);
  Type(u"thrown away");
  messages.answer(MessageAnswer::Yes);
  EXPECT_TRUE(compose.CloseRequested());
  EXPECT_EQ(*SendBox().Items[0]->Body, "kept");
  EXPECT_EQ(SendBox().Items[0]->EditWnd, nullptr);
}

TEST_F(ComposeTest, SendNowRefusedWhileBusyAndHandedOverWhenIdle) {
  compose.OpenCompose(kComposeNew, account, nullptr, false);
  compose.Item()->Subject = u"今すぐ";
  Type(u"本文");
  host.busy = true;
  messages.answer(MessageAnswer::Yes);
  compose.Command(kComposeSendNow);
  ASSERT_EQ(messages.requests().size(), 2u);
  EXPECT_EQ(U8(messages.requests()[0].text), "送信してもよろしいですか？");
  EXPECT_EQ(U8(messages.requests()[1].text), "他の送受信を行っている時は送信できません");
  EXPECT_TRUE(compose.IsOpen());
  EXPECT_EQ(SendBox().ItemCnt(), 0);
  EXPECT_TRUE(host.sent.empty());

  messages.answer(MessageAnswer::No);
  host.busy = false;
  compose.Command(kComposeSendNow);
  EXPECT_TRUE(compose.IsOpen());
  EXPECT_EQ(SendBox().ItemCnt(), 0);

  messages.answer(MessageAnswer::Yes);
  compose.Command(kComposeSendNow);
  EXPECT_FALSE(compose.IsOpen());
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(host.sent[0], SendBox().Items[0]);
  EXPECT_EQ(host.sent[0]->Mark, kMarkSend);
  EXPECT_EQ(host.sent[0]->EditWnd, nullptr);
}

TEST_F(ComposeTest, OpenComposeFromTextFillsTheTemplate) {
  MailItem seen;
  dialogs.sendInfo = [&](MailItem& item) {
    seen = item;
    item.MailBoxName = u"仕事";
    return true;
  };
  EXPECT_TRUE(compose.OpenComposeFromText(u"mailto:hanako@example.com?subject=%E4%BC%9A%E8%AD%B0&body=hi"));
  EXPECT_EQ(U8(seen.To.view()), "hanako@example.com");
  EXPECT_EQ(U8(seen.Subject.view()), "会議");
  EXPECT_EQ(U8(View().text), "hi");
  dialogs.sendInfo = nullptr;
  compose.CloseAll();
  EXPECT_FALSE(compose.OpenComposeFromText(u"a@b"));
}

TEST_F(ComposeTest, ALinkFromAMessageNeverAttachesFiles) {
  MailItem seen;
  dialogs.sendInfo = [&](MailItem& item) {
    seen = item;
    return false;
  };
  const WStr link = u"mailto:hanako@example.com?attach=/home/user/secret.txt&subject=x";
  compose.OpenComposeFromLink(link);
  EXPECT_EQ(U8(seen.To.view()), "hanako@example.com");
  EXPECT_FALSE(seen.Attach);
  compose.CloseAll();
  seen = MailItem();
  compose.OpenComposeFromText(link);  // typed or handed over by the desktop
  EXPECT_EQ(U8(seen.Attach.view()), "/home/user/secret.txt");
  dialogs.sendInfo = nullptr;
  compose.CloseAll();
}

TEST_F(ComposeTest, WindowThatCannotBeMadeSaysSo) {
  factory.fail = true;
  EXPECT_EQ(compose.OpenCompose(kComposeNew, account, nullptr, false), 0);
  ASSERT_EQ(messages.requests().size(), 1u);
  EXPECT_EQ(U8(messages.requests()[0].text), "初期化に失敗しました");
  EXPECT_EQ(compose.OpenCompose(kComposeEdit, kSendBox, nullptr, false), 0);
}

TEST_F(ComposeTest, DroppedFilesAndTheAttachmentDialog) {
  const std::string a = temp.path() + "/a.txt", b = temp.path() + "/資料.pdf";
  ASSERT_TRUE(fs.writeAtomic(a, "x"));
  ASSERT_TRUE(fs.writeAtomic(b, "y"));
  list.Show(&SendBox(), kSendBox, BoxKind::SendBox);
  compose.OpenCompose(kComposeNew, account, nullptr, false);
  compose.Item()->Subject = u"添付";
  const WStr wa = Utf8ToWide(a), wb = Utf8ToWide(b);
  compose.FilesDropped({wa, Utf8ToWide(temp.path()), wb, wa, u"/tmp/bad|name"});
  EXPECT_EQ(compose.Item()->Attach, OptW(wb + u"|" + wa));
  EXPECT_EQ(compose.Item()->Multipart, 1);
  ASSERT_EQ(messages.requests().size(), 1u);  // the "|" path was refused, saying why
  EXPECT_NE(View().header.find(u"(資料.pdf, a.txt)"), WStr::npos);

  // The dialog takes one away; the header follows.
  dialogs.attachments = [&](MailItem& item) {
    item.Attach = wa;
    return true;
  };
  compose.Command(kComposeAttachments);
  EXPECT_NE(View().header.find(u"件名: 添付 (a.txt)"), WStr::npos);
  dialogs.attachments = [&](MailItem& item) {
    item.Attach.reset();
    return true;
  };
  compose.Command(kComposeAttachments);
  EXPECT_EQ(compose.Item()->Multipart, 0);
  EXPECT_EQ(U8(View().header.substr(View().header.rfind(u'\n') + 1)), "件名: 添付");
}

TEST_F(ComposeTest, PasteFromFileAndWordBreak) {
  const std::string path = temp.path() + "/p.txt";
  ASSERT_TRUE(fs.writeAtomic(path, SystemCodePage::ToNarrow(u"貼り\r\n付け")));
  compose.OpenCompose(kComposeNew, account, nullptr, false);
  Type(u"[]");
  View().selFrom = View().selTo = 1;
  files.choosePath(Utf8ToWide(path));
  compose.Command(kComposePasteFile);
  EXPECT_EQ(U8(View().text), "[貼り\n付け]");
  files.choosePath(u"/no/such/file");
  compose.Command(kComposePasteFile);
  ASSERT_EQ(messages.requests().size(), 1u);
  EXPECT_EQ(U8(messages.requests()[0].text), "ﾌｧｲﾙｵｰﾌﾟﾝに失敗しました");

  settings.EditWordBreakFlag = 1;
  compose.Command(kComposeWordBreak);
  EXPECT_EQ(settings.EditWordBreakFlag, 0);
  EXPECT_FALSE(View().wordBreak);
  compose.Command(kComposeUndo);
  EXPECT_EQ(View().edits, std::vector<int>{kComposeUndo});
}

class OutsideEditorTest : public ComposeTest {
 protected:
  OutsideEditorTest() {
    settings.DefEditApp = 1;
    settings.EditApp = u"myeditor";
    settings.EditAppCmdLine = u"-n \"%1\"";
    list.Show(&SendBox(), kSendBox, BoxKind::SendBox);
    dialogs.sendInfo = [](MailItem& item) {
      item.MailBoxName = u"仕事";
      item.Subject = u"外部";
      return true;
    };
  }
  std::string File() const { return dataDir + "$dudo_edit.txt"; }
  ReadResult ReadFile() { return fs.readAll(File()); }
};

TEST_F(OutsideEditorTest, EditedTextIsTakenBackAndStored) {
  ItemPtr source = Received();
  EXPECT_EQ(compose.OpenCompose(kComposeReply, account, source, false), 2);
  EXPECT_FALSE(View().shown);
  loop.runUntilIdle();
  ASSERT_EQ(launcher.started().size(), 1u);
  EXPECT_EQ(launcher.started()[0], (std::vector<std::string>{"myeditor", "-n", File()}));
  EXPECT_TRUE(compose.OutsideEditActive());
  EXPECT_EQ(host.viewClosed, 1);
  ReadResult shown = ReadFile();
  ASSERT_EQ(shown.status, ReadStatus::Ok);
  EXPECT_NE(SystemCodePage::ToWide(shown.data).find(u">明日は10時です。\r\n"), WStr::npos);

  // A second window is refused while the editor runs.
  EXPECT_EQ(compose.OpenCompose(kComposeNew, account, nullptr, false), 0);

  // The user writes a line beginning with "." and quits the editor.
  ASSERT_TRUE(fs.writeAtomic(File(), SystemCodePage::ToNarrow(u".返事です\n以上\n")));
  launcher.finish(launcher.lastPid());
  loop.runFor(1000);
  EXPECT_FALSE(compose.IsOpen());
  EXPECT_FALSE(compose.OutsideEditActive());
  ASSERT_EQ(SendBox().ItemCnt(), 1);
  EXPECT_EQ(*SendBox().Items[0]->Body, SystemCodePage::ToNarrow(u"..返事です\r\n以上\r\n"));
  EXPECT_EQ(SendBox().Items[0]->EditProcess, 0);
  EXPECT_EQ(ReadFile().status, ReadStatus::Missing);
  EXPECT_GE(host.mainShown, 1);

  // Round trips through the editor keep exactly one extra dot.
  host.shift = false;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(compose.OpenCompose(kComposeEdit, kSendBox, SendBox().Items[0], false), 2);
    loop.runUntilIdle();
    EXPECT_EQ(SystemCodePage::ToWide(ReadFile().data), u".返事です\r\n以上\r\n");
    launcher.finish(launcher.lastPid());
    loop.runFor(1000);
    EXPECT_EQ(*SendBox().Items[0]->Body, SystemCodePage::ToNarrow(u"..返事です\r\n以上\r\n"));
  }
  EXPECT_EQ(SendBox().ItemCnt(), 1);
}

TEST_F(OutsideEditorTest, FailedStartAndAssociationShowTheWindow) {
  struct Case {
    const char* name;
    bool failStart;
    const char16_t* editApp;
  } cases[] = {{"failed start", true, u"myeditor"}, {"association", false, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launcher.failStarts(c.failStart);
    settings.EditApp = c.editApp;
    EXPECT_EQ(compose.OpenCompose(kComposeNew, account, nullptr, false), 2);
    loop.runUntilIdle();
    EXPECT_TRUE(View().shown);
    EXPECT_FALSE(compose.OutsideEditActive());
    EXPECT_EQ(ReadFile().status, ReadStatus::Missing);
    compose.CloseRequested();
  }
  EXPECT_EQ(launcher.opened().size(), 1u);
}

TEST_F(OutsideEditorTest, ShiftChoosesTheOtherWayAndExitTakesTheTextBack) {
  settings.DefEditApp = 0;
  host.shift = false;
  EXPECT_EQ(compose.OpenCompose(kComposeNew, account, nullptr, false), 1);
  compose.CloseRequested();
  host.shift = true;
  EXPECT_EQ(compose.OpenCompose(kComposeNew, account, nullptr, false), 2);
  loop.runUntilIdle();
  ASSERT_TRUE(compose.OutsideEditActive());
  // The program exits while the editor still runs: its text so far is kept.
  ASSERT_TRUE(fs.writeAtomic(File(), "so far"));
  compose.CloseAll();
  ASSERT_EQ(SendBox().ItemCnt(), 1);
  EXPECT_EQ(*SendBox().Items[0]->Body, "so far");
  EXPECT_EQ(ReadFile().status, ReadStatus::Missing);
  EXPECT_FALSE(loop.timerRunning(reinterpret_cast<WindowId>(&compose), 2));

  // Unchanged text: stored as it was.
  host.shift = true;
  compose.OpenCompose(kComposeEdit, kSendBox, SendBox().Items[0], false);
  loop.runUntilIdle();
  launcher.finish(launcher.lastPid());
  loop.runFor(1000);
  EXPECT_EQ(*SendBox().Items[0]->Body, "so far");
  EXPECT_EQ(SendBox().ItemCnt(), 1);
}

}  // namespace
}  // namespace derur
