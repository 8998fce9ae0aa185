#include <gtest/gtest.h>

#include <dialogs/new_mail_position_dialog.h>

namespace derur {
namespace {

TEST(NewMailPositionDialog, SizeTexts) {
  struct Case {
    long long bytes;
    WStr text;
  } cases[] = {{0, u"0 ﾊﾞｲﾄ"},       {1023, u"1,023 ﾊﾞｲﾄ"},     {1024, u"1 KB"},
               {2047, u"1 KB"},     {1048576, u"1,024 KB"},      {2147483647, u"2,097,151 KB"}};
  for (const Case& c : cases) EXPECT_EQ(MailSizeText(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(MailCountText(12), u"12 通");
}

TEST(NewMailPositionDialog, ChoicesSetTheStartPosition) {
  using D = NewMailPositionDialog;
  struct Case {
    bool fromNumber;
    std::uint32_t number;
    int lastNo;
  } cases[] = {{false, 0, -1}, {true, 5, 5}, {true, 0, -1}, {true, 1, 1}};
  for (const Case& c : cases) {
    MailBox box;
    box.LastNo = 40;
    D d(box);
    EXPECT_FALSE(d.At(D::kNumber).enabled);
    if (c.fromNumber) {
      d.SetChecked(D::kFromNumber, true);
      EXPECT_TRUE(d.At(D::kNumber).enabled);
      d.SetNumber(D::kNumber, c.number);
    }
    EXPECT_TRUE(d.Ok());
    EXPECT_EQ(box.LastNo, c.lastNo) << c.number;
  }
}

TEST(NewMailPositionDialog, CancelChangesNothing) {
  MailBox box;
  box.LastNo = 40;
  NewMailPositionDialog d(box);
  d.SetChecked(NewMailPositionDialog::kFromNumber, true);
  d.SetNumber(NewMailPositionDialog::kNumber, 3);
  d.Cancel();
  EXPECT_EQ(box.LastNo, 40);
}

}  // namespace
}  // namespace derur
