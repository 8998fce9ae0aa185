#include <dialogs/attachment_dialog.h>

#include <gtest/gtest.h>

namespace derur {
namespace {

using D = AttachmentDialog;

TEST(AttachmentDialog, TypeAndSize) {
  struct Case {
    std::uint64_t size;
    WStr text;
  } cases[] = {{0, u"image/png, 0 byte"},       {1023, u"image/png, 1023 byte"}, {1024, u"image/png, 1 KB"},
               {2047, u"image/png, 1 KB"},      {2048, u"image/png, 2 KB"},
               {5368709120ull, u"image/png, 5242880 KB"}};
  for (const Case& c : cases) EXPECT_EQ(AttachmentTypeText(u"image/png", c.size), c.text) << c.size;
}

TEST(AttachmentDialog, ShowsTheDescriptionAndPresetsSave) {
  int choice = kAttachmentSave;
  D d({u"花子 <hanako@example.jp>", u"application/pdf", 1500, u"見積.pdf"}, choice);
  EXPECT_EQ(d.Id(), 182);
  EXPECT_EQ(d.Title(), u"添付ﾌｧｲﾙ");
  EXPECT_EQ(d.At(D::kFrom).text, u"花子 <hanako@example.jp>");
  EXPECT_EQ(d.At(D::kType).text, u"application/pdf, 1 KB");
  EXPECT_EQ(d.At(D::kFileName).text, u"見積.pdf");
  for (int id : {D::kFrom, D::kType, D::kFileName}) EXPECT_EQ(d.At(id).kind, FieldKind::Value);
  EXPECT_EQ(d.At(D::kOpen).label, u"開く");
  EXPECT_EQ(d.At(D::kSave).label, u"名前を付けて保存する");
  EXPECT_FALSE(d.At(D::kOpen).checked);
  EXPECT_TRUE(d.At(D::kSave).checked);
}

TEST(AttachmentDialog, OkSetsTheChoiceAndCancelLeavesIt) {
  struct Case {
    int tick;  // the radio ticked before the end; 0: none
    bool ok;
    int choice;
  } cases[] = {{0, true, kAttachmentSave},       {D::kOpen, true, kAttachmentOpen},
               {D::kSave, true, kAttachmentSave}, {D::kOpen, false, 7},
               {D::kSave, false, 7}};
  for (const Case& c : cases) {
    int choice = 7;
    D d({u"a", u"b", 1, u"c"}, choice);
    if (c.tick) d.SetChecked(c.tick, true);
    if (c.ok) {
      EXPECT_TRUE(d.Ok());
    } else {
      d.Cancel();
    }
    EXPECT_EQ(choice, c.choice) << c.tick << " " << c.ok;
    EXPECT_NE(d.At(D::kOpen).checked, d.At(D::kSave).checked) << "one of the two is ticked";
  }
}

}  // namespace
}  // namespace derur
