#include <gtest/gtest.h>

#include <dialogs/send_info_dialog.h>
#include <platform/sim/scripted_ui.h>
#include <tests/support/scripted_dialog_runner.h>

#include "dialog_test_util.h"

namespace derur {
namespace {

using test::SendInfoWorld;

// The ids of the send information dialog and its sub-dialogs.
enum : int {
  kAccount = 1013, kTo = 1012, kSubject = 1003, kPickTo = 1037, kCcBcc = 1026, kAttach = 1029,
  kOther = 1028, kQuote = 1066,
  kList = 1035, kAddress = 1003, kCc = 1023, kBcc = 1024, kAdd = 1025, kDelete = 4,
  kReplyTo = 1027,
};

TEST(SendInfoDialog, OkFillsTheItemFromTheChosenAccount) {
  SendInfoWorld w;
  MailItem item;
  item.MailBoxName = u"仕事";
  w.runner.push([](DialogModel& d) {
    EXPECT_EQ(d.Id(), 123);
    EXPECT_EQ(d.At(kAccount).choices, (std::vector<WStr>{u"私用", u"仕事", u"名称未設定"}));
    EXPECT_EQ(d.At(kAccount).index, 1);
    EXPECT_FALSE(d.At(kQuote).visible);
    d.Choose(kAccount, 0);
    d.Type(kTo, u"花子 <hanako@example.jp>,\t次郎 <jiro@example.jp>");
    d.Type(kSubject, u"会議の件");
    return d.Ok();
  });
  ASSERT_TRUE(RunSendInformation(w.services, item));
  EXPECT_EQ(item.MailBoxName, u"私用");
  EXPECT_EQ(item.From, u"山田 太郎 <taro@example.jp>");
  EXPECT_EQ(item.To, u"花子 <hanako@example.jp>, 次郎 <jiro@example.jp>");
  EXPECT_EQ(item.Subject, u"会議の件");
  EXPECT_FALSE(item.Cc);
  EXPECT_EQ(item.Multipart, 0);
}

TEST(SendInfoDialog, AccountChoiceAndFrom) {
  // Named account, else the shown one, else the first; From only with an address.
  struct Case {
    const char16_t* name;
    int shown;
    int index;
    const char16_t* from;  // null: From stays absent
  } cases[] = {
      {u"仕事", 2, 1, u"<work@example.jp>"},
      {nullptr, 3, 1, u"<work@example.jp>"},
      {nullptr, 0, 0, u"山田 太郎 <taro@example.jp>"},
      {u"どこにもない", -1, 0, u"山田 太郎 <taro@example.jp>"},
      {nullptr, 4, 2, nullptr},
  };
  for (const Case& c : cases) {
    SendInfoWorld w;
    w.services.shownBox = c.shown;
    MailItem item;
    if (c.name) item.MailBoxName = c.name;
    item.From = u"<before@example.jp>";  // from the account chosen before
    int index = -2;
    w.runner.push([&](DialogModel& d) {
      index = d.At(kAccount).index;
      return d.Ok();
    });
    ASSERT_TRUE(RunSendInformation(w.services, item));
    EXPECT_EQ(index, c.index);
    if (c.from)
      EXPECT_EQ(item.From, c.from);
    else
      EXPECT_FALSE(item.From);
  }
}

TEST(SendInfoDialog, CancelLeavesTheItemAsItWas) {
  SendInfoWorld w;
  MailItem item;
  item.To = u"a@example.jp";
  item.Cc = u"c@example.jp";
  item.Attach = u"/tmp/a.txt";
  w.files.choosePath(test::Wide(w.dir / "b.txt"));
  w.runner.push([&](DialogModel& d) {
    d.Type(kTo, u"z@example.jp");
    d.Press(kCcBcc);  // the Cc list is emptied and accepted
    d.Press(kAttach);  // a file is added and accepted
    d.Press(kOther);
    EXPECT_EQ(d.At(kCcBcc).label, u"Cc, Bcc");
    EXPECT_EQ(d.At(kOther).label, u"その他 *");
    d.Cancel();
    return false;
  });
  w.runner.push([](DialogModel& d) {
    d.SelectRows(kList, {0});
    d.Press(kDelete);
    return d.Ok();
  });
  w.messages.answer(MessageAnswer::Yes);
  w.runner.push([](DialogModel& d) {
    d.Press(kAdd);
    return d.Ok();
  });
  w.runner.push([](DialogModel& d) {
    d.Type(kReplyTo, u"r@example.jp");
    return d.Ok();
  });
  EXPECT_FALSE(RunSendInformation(w.services, item));
  EXPECT_EQ(item.To, u"a@example.jp");
  EXPECT_EQ(item.Cc, u"c@example.jp");
  EXPECT_EQ(item.Attach, u"/tmp/a.txt");
  EXPECT_FALSE(item.ReplyTo);
  EXPECT_FALSE(item.MailBoxName);
}

TEST(SendInfoDialog, CcBccRowsBuildTheLists) {
  SendInfoWorld w;
  MailItem item;
  item.Cc = u"\"Sato, Ichiro\" <ichiro@example.jp>,\r\n c2@example.jp";
  item.Bcc = u"b1@example.jp";
  w.runner.push([](DialogModel& d) {
    EXPECT_EQ(d.At(kCcBcc).label, u"Cc, Bcc *");
    d.Press(kCcBcc);
    EXPECT_EQ(d.At(kCcBcc).label, u"Cc, Bcc *");
    return d.Ok();
  });
  w.runner.push([](DialogModel& d) {
    EXPECT_EQ(d.Id(), 140);
    const auto& rows = d.At(kList).rows;
    EXPECT_EQ(rows, (std::vector<std::vector<WStr>>{{u"Cc:", u"\"Sato, Ichiro\" <ichiro@example.jp>"},
                                                    {u"Cc:", u"c2@example.jp"},
                                                    {u"Bcc:", u"b1@example.jp"}}));
    // A double-click takes the Bcc row into the field for mending.
    d.SelectRows(kList, {2});
    d.ListKey(kList, kListActivate);
    EXPECT_EQ(d.At(kAddress).text, u"b1@example.jp");
    EXPECT_TRUE(d.At(kBcc).checked);
    EXPECT_EQ(d.At(kList).rows.size(), 2u);
    d.Type(kAddress, u"b2@example.jp, 三郎 <s@example.jp>");
    d.Press(kAdd);
    EXPECT_TRUE(d.At(kCc).checked);
    EXPECT_EQ(d.At(kAddress).text, u"");
    d.SelectRows(kList, {1});
    d.ListKey(kList, kListDelete);  // answered Yes below
    // The field is added as a row by OK.
    d.Type(kAddress, u"c3@example.jp");
    return d.Ok();
  });
  w.messages.answer(MessageAnswer::Yes);
  ASSERT_TRUE(RunSendInformation(w.services, item));
  EXPECT_EQ(item.Cc, u"\"Sato, Ichiro\" <ichiro@example.jp>,\r\n c3@example.jp");
  EXPECT_EQ(item.Bcc, u"b2@example.jp,\r\n 三郎 <s@example.jp>");
  ASSERT_EQ(w.messages.requests().size(), 1u);
  EXPECT_EQ(w.messages.requests()[0].text, u"削除してもよろしいですか？");
}

TEST(SendInfoDialog, CcBccEmptyAddAndDeleteNo) {
  SendInfoWorld w;
  MailItem item;
  item.Cc = u"c@example.jp";
  w.runner.push([](DialogModel& d) {
    d.Press(kCcBcc);
    return d.Ok();
  });
  w.runner.push([](DialogModel& d) {
    d.Press(kAdd);
    d.SelectRows(kList, {0});
    d.Press(kDelete);  // No
    return d.Ok();
  });
  w.messages.answer(MessageAnswer::Ok);
  w.messages.answer(MessageAnswer::No);
  ASSERT_TRUE(RunSendInformation(w.services, item));
  EXPECT_EQ(item.Cc, u"c@example.jp");
  ASSERT_EQ(w.messages.requests().size(), 2u);
  EXPECT_EQ(w.messages.requests()[0].text, u"ﾒｰﾙｱﾄﾞﾚｽが設定されていません");
  EXPECT_EQ(w.messages.requests()[0].caption, u"ｴﾗｰ");
}

TEST(SendInfoDialog, ReplyToOnOneLine) {
  SendInfoWorld w;
  MailItem item;
  w.runner.push([](DialogModel& d) {
    d.Press(kOther);
    EXPECT_EQ(d.At(kOther).label, u"その他 *");
    return d.Ok();
  });
  w.runner.push([](DialogModel& d) {
    EXPECT_EQ(d.Id(), 141);
    d.At(kReplyTo).text = u"list@example.jp,\r\n\tother@example.jp";
    return d.Ok();
  });
  ASSERT_TRUE(RunSendInformation(w.services, item));
  EXPECT_EQ(item.ReplyTo, u"list@example.jp, other@example.jp");
}

TEST(SendInfoDialog, QuoteBoxCarriesTheFlag) {
  struct Case {
    int autoQuotation;
    bool untick;
    int mark;
  } cases[] = {{1, false, 1}, {1, true, 0}, {0, false, 0}};
  for (const Case& c : cases) {
    SendInfoWorld w;
    w.settings.AutoQuotation = c.autoQuotation;
    MailItem item;
    item.Mark = 1;
    w.runner.push([&](DialogModel& d) {
      EXPECT_TRUE(d.At(kQuote).visible);
      EXPECT_EQ(d.At(kQuote).checked, c.autoQuotation == 1);
      if (c.untick) d.SetChecked(kQuote, false);
      return d.Ok();
    });
    ASSERT_TRUE(RunSendInformation(w.services, item));
    EXPECT_EQ(item.Mark, c.mark);
  }
}

TEST(SendInfoDialog, VendorCharacterQuestionKeepsTheDialog) {
  SendInfoWorld w;
  MailItem item;
  bool first = true;
  w.runner.push([&](DialogModel& d) {
    d.Type(kSubject, u"①の件");
    first = d.Ok();  // No
    return d.Ok();   // Yes
  });
  w.messages.answer(MessageAnswer::No);
  w.messages.answer(MessageAnswer::Yes);
  ASSERT_TRUE(RunSendInformation(w.services, item));
  EXPECT_FALSE(first);
  EXPECT_EQ(item.Subject, u"①の件");
  ASSERT_EQ(w.messages.requests().size(), 2u);
  EXPECT_EQ(w.messages.requests()[0].text, u"機種依存文字が存在しますがよろしいですか？");
  EXPECT_EQ(w.messages.requests()[0].defaultAnswer, MessageAnswer::No);
}

TEST(SendInfoDialog, AttachmentsAddedAndRemoved) {
  SendInfoWorld w;
  w.dir.Write("a.txt", "a");
  w.dir.Write("b.bin", "b");
  std::filesystem::create_directory(w.dir / "folder");
  MailItem item;
  item.Attach = CompactOptW(WStr(u"/old/x.pdf"));
  int changed = 0;
  w.services.attachmentsChanged = [&](const MailItem&) { ++changed; };
  const WStr a = test::Wide(w.dir / "a.txt"), b = test::Wide(w.dir / "b.bin");
  w.files.choosePath(a);
  w.files.choosePath(b);
  w.files.choosePath(a);  // again: moves to the end, not twice
  w.files.choosePath(test::Wide(w.dir / "folder"));
  w.files.cancel();
  w.runner.push([](DialogModel& d) {
    d.Press(kAttach);
    EXPECT_EQ(d.At(kAttach).label, u"添付 *");
    return d.Ok();
  });
  w.runner.push([&](DialogModel& d) {
    EXPECT_EQ(d.Id(), 171);
    for (int i = 0; i < 5; ++i) d.Press(kAdd);
    EXPECT_EQ(d.At(kList).rows, (std::vector<std::vector<WStr>>{{u"/old/x.pdf"}, {b}, {a}}));
    d.SelectRows(kList, {0});
    d.ListKey(kList, kListDelete);
    return d.Ok();
  });
  w.messages.answer(MessageAnswer::Yes);
  ASSERT_TRUE(RunSendInformation(w.services, item));
  EXPECT_EQ(item.Attach, b + u"|" + a);
  EXPECT_EQ(item.Multipart, 1);
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(w.messages.requests().size(), 1u);
  EXPECT_EQ(w.messages.requests()[0].text, u"添付ﾌｧｲﾙへのﾘﾝｸを解除してもよろしいですか？");
  EXPECT_FALSE(w.files.requests()[0].save);

  // Removing every file clears the list and Multipart.
  w.runner.push([](DialogModel& d) {
    d.ListKey(kList, kListSelectAll);
    d.Press(kDelete);
    return d.Ok();
  });
  w.messages.answer(MessageAnswer::Yes);
  ASSERT_TRUE(RunAttachments(w.services, item));
  EXPECT_FALSE(item.Attach);
  EXPECT_EQ(item.Multipart, 0);
  EXPECT_EQ(changed, 2);
}

TEST(SendInfoDialog, AttachmentPathsWithSeparatorsAreRefused) {
  const WStr paths[] = {u"/tmp/a|b.txt", u"/tmp/a\nb.txt", u"/tmp/a\rb.txt"};
  for (const WStr& path : paths) {
    SendInfoWorld w;
    MailItem item;
    w.files.choosePath(path);
    w.runner.push([](DialogModel& d) {
      d.Press(kAdd);
      EXPECT_TRUE(d.At(kList).rows.empty());
      return d.Ok();
    });
    ASSERT_TRUE(RunAttachments(w.services, item));
    EXPECT_FALSE(item.Attach);
    ASSERT_EQ(w.messages.requests().size(), 1u);
    EXPECT_EQ(w.messages.requests()[0].text, kAttachPathRefused);
    EXPECT_FALSE(AttachPathAllowed(path));
  }
  EXPECT_TRUE(AttachPathAllowed(u"/tmp/資料 (1).txt"));
}

TEST(SendInfoDialog, PickIntoToFromTheAddressBook) {
  SendInfoWorld w;
  w.AddEntry(u"a@example.jp", u"");
  w.AddEntry(u"b@example.jp", u"部長");
  w.AddEntry(u"c@example.jp", u"");
  MailItem item;
  w.runner.push([](DialogModel& d) {
    d.Type(kTo, u"old@example.jp");
    d.Press(kPickTo);
    return d.Ok();
  });
  w.runner.push([](DialogModel& d) {
    EXPECT_EQ(d.Id(), 144);
    EXPECT_FALSE(d.At(5).enabled);  // no "ﾒｰﾙ" while picking
    d.SelectRows(kList, {2, 0});
    return d.Ok();
  });
  ASSERT_TRUE(RunSendInformation(w.services, item));
  EXPECT_EQ(item.To, u"a@example.jp, c@example.jp");
}

}  // namespace
}  // namespace derur
