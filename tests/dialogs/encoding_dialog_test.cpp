#include <gtest/gtest.h>

#include <algorithm>

#include <dialogs/encoding_dialog.h>
#include <tests/support/scripted_dialog_runner.h>
#include <text/utf8.h>

namespace derur {
namespace {

using D = EncodingDialog;

TEST(EncodingDialog, OffersTheRegistryCharsets) {
  AppSettings s;
  D d(s);
  const std::vector<WStr>& choices = d.At(D::kHeadCharset).choices;
  EXPECT_NE(std::find(choices.begin(), choices.end(), u"ISO-2022-JP"), choices.end());
  EXPECT_EQ(d.At(D::kBodyCharset).choices, choices);
  EXPECT_EQ(d.At(D::kHeadEncoding).choices, (std::vector<WStr>{u"base64", u"quoted-printable"}));
  EXPECT_EQ(d.At(D::kBodyEncoding).choices, (std::vector<WStr>{u"7bit", u"8bit", u"base64", u"quoted-printable"}));
  EXPECT_EQ(d.Title(), u"ｴﾝｺｰﾄﾞ");
}

// Stored codes and the entry each shows; an unknown code shows entry 0.
TEST(EncodingDialog, ShowsTheStoredEncodings) {
  struct Case {
    int head, body;
    int headIndex, bodyIndex;
  } cases[] = {{2, 0, 0, 0}, {3, 3, 1, 3}, {0, 1, 0, 1}, {-5, 2, 0, 2}, {4, 4, 0, 0}, {99, -1, 0, 0}};
  for (const Case& c : cases) {
    AppSettings s;
    s.HeadCharset = u"UTF-8";
    s.BodyCharset = u"Shift_JIS";
    s.HeadEncoding = c.head;
    s.BodyEncoding = c.body;
    D d(s);
    EXPECT_EQ(d.At(D::kHeadCharset).text, u"UTF-8");
    EXPECT_EQ(d.At(D::kBodyCharset).text, u"Shift_JIS");
    EXPECT_EQ(d.At(D::kHeadEncoding).index, c.headIndex) << c.head;
    EXPECT_EQ(d.At(D::kBodyEncoding).index, c.bodyIndex) << c.body;
  }
}

TEST(EncodingDialog, GlobalOkStoresTheSettings) {
  struct Case {
    WStr head, body;
    int headIndex, bodyIndex;  // -1: not chosen
    WStr storedHead, storedBody;
    int headCode, bodyCode;
  } cases[] = {
      {u"UTF-8", u"ISO-2022-JP", 1, 2, u"UTF-8", u"ISO-2022-JP", 3, 2},
      {u"", u"", -1, -1, u"ISO-8859-1", u"ISO-8859-1", 2, 0},
      {u"x-user-defined", u"EUC-JP", 0, 1, u"x-user-defined", u"EUC-JP", 2, 1},
  };
  for (const Case& c : cases) {
    AppSettings s;
    D d(s);
    d.Type(D::kHeadCharset, c.head);
    d.Type(D::kBodyCharset, c.body);
    if (c.headIndex >= 0) d.Choose(D::kHeadEncoding, c.headIndex);
    if (c.bodyIndex >= 0) d.Choose(D::kBodyEncoding, c.bodyIndex);
    ASSERT_TRUE(d.Ok());
    EXPECT_EQ(s.HeadCharset, c.storedHead);
    EXPECT_EQ(s.BodyCharset, c.storedBody);
    EXPECT_EQ(s.HeadEncoding, c.headCode);
    EXPECT_EQ(s.BodyEncoding, c.bodyCode);
  }
}

// An unknown stored code survives OK unless the user chose an entry.
TEST(EncodingDialog, UnknownCodeIsWrittenOnlyWhenChosen) {
  for (bool choose : {false, true}) {
    AppSettings s;
    s.HeadEncoding = 7;
    s.BodyEncoding = 9;
    D d(s);
    if (choose) {
      d.Choose(D::kHeadEncoding, 0);
      d.Choose(D::kBodyEncoding, 0);
    }
    ASSERT_TRUE(d.Ok());
    EXPECT_EQ(s.HeadEncoding, choose ? 2 : 7);
    EXPECT_EQ(s.BodyEncoding, choose ? 0 : 9);
  }
  // The same for an item's own codes.
  AppSettings s;
  MailItem item;
  item.HeadCharset = u"UTF-8";
  item.HeadEncoding = 12;
  item.BodyCharset = u"UTF-8";
  item.BodyEncoding = -3;
  D d(s, &item);
  ASSERT_TRUE(d.Ok());
  EXPECT_EQ(item.HeadEncoding, 12);
  EXPECT_EQ(item.BodyEncoding, -3);
}

TEST(EncodingDialog, ItemShowsItsOwnCharsetsOrTheSettings) {
  AppSettings s;
  s.HeadEncoding = 3;
  s.BodyEncoding = 1;
  MailItem plain;
  {
    D d(s, &plain);
    EXPECT_EQ(d.At(D::kHeadCharset).text, u"ISO-2022-JP");
    EXPECT_EQ(d.At(D::kHeadEncoding).index, 1);
    EXPECT_EQ(d.At(D::kBodyEncoding).index, 1);
  }
  MailItem own;
  own.HeadCharset = u"UTF-8";
  own.HeadEncoding = 2;
  own.BodyCharset = u"EUC-JP";
  own.BodyEncoding = 2;
  D d(s, &own);
  EXPECT_EQ(d.At(D::kHeadCharset).text, u"UTF-8");
  EXPECT_EQ(d.At(D::kHeadEncoding).index, 0);
  EXPECT_EQ(d.At(D::kBodyCharset).text, u"EUC-JP");
  EXPECT_EQ(d.At(D::kBodyEncoding).index, 2);
}

// A charset equal to the setting (any case) or empty is not kept on the item.
TEST(EncodingDialog, ItemOkDropsCharsetsThatFollowTheSettings) {
  struct Case {
    WStr head, body;
    OptW storedHead, storedBody;
  } cases[] = {
      {u"iso-2022-jp", u"ISO-2022-JP", std::nullopt, std::nullopt},
      {u"", u"UTF-8", std::nullopt, u"UTF-8"},
      {u"UTF-8", u"", u"UTF-8", std::nullopt},
  };
  for (const Case& c : cases) {
    AppSettings s;
    MailItem item;
    item.HeadCharset = u"EUC-JP";
    item.BodyCharset = u"EUC-JP";
    D d(s, &item);
    d.Type(D::kHeadCharset, c.head);
    d.Type(D::kBodyCharset, c.body);
    d.Choose(D::kHeadEncoding, 1);
    d.Choose(D::kBodyEncoding, 3);
    ASSERT_TRUE(d.Ok());
    EXPECT_EQ(OptW(item.HeadCharset), c.storedHead) << WideToUtf8(c.head);
    EXPECT_EQ(OptW(item.BodyCharset), c.storedBody) << WideToUtf8(c.body);
    EXPECT_EQ(item.HeadEncoding, 3);
    EXPECT_EQ(item.BodyEncoding, 3);
    // The settings never change through an item's dialog.
    EXPECT_EQ(s.HeadCharset, u"ISO-2022-JP");
    EXPECT_EQ(s.HeadEncoding, 2);
  }
}

TEST(EncodingDialog, CancelChangesNothing) {
  AppSettings s;
  MailItem item;
  item.BodyCharset = u"UTF-8";
  ScriptedDialogRunner runner;
  runner.push([](DialogModel& d) {
    d.Type(D::kHeadCharset, u"UTF-8");
    d.Choose(D::kBodyEncoding, 2);
    d.Cancel();
    return false;
  });
  runner.push([](DialogModel& d) {
    d.Type(D::kBodyCharset, u"");
    d.Cancel();
    return false;
  });
  EXPECT_FALSE(RunEncodingDialog(runner, s));
  EXPECT_FALSE(RunEncodingDialog(runner, s, &item));
  EXPECT_EQ(s.HeadCharset, u"ISO-2022-JP");
  EXPECT_EQ(s.BodyEncoding, 0);
  EXPECT_EQ(OptW(item.BodyCharset), OptW(u"UTF-8"));
  EXPECT_EQ(runner.shown(), (std::vector<int>{185, 185}));
}

}  // namespace
}  // namespace derur
