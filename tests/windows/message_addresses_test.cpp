#include <gtest/gtest.h>

#include <windows/message_addresses.h>

#include "view_world.h"

namespace derur {
namespace {

// The view's 40087 over the real dialog: writing goes through the message
// windows, a reply is to a copy of the shown message from its box.
TEST(MessageAddressesForView, WritesAndRepliesThroughTheMessageWindows) {
  ViewWorld w;
  const ItemPtr item = w.Add(u"打ち合わせ", "body\r\n");
  item->Cc = u"花子 <hanako@example.jp>";
  MessageAddressesForView info(w.table, w.settings, w.messages, w.dialogs, w.fs, "/nonexistent/", w.windows);
  int hidden = 0;
  info.hideView = [&] { ++hidden; };

  w.dialogs.push([](DialogModel& d) {
    EXPECT_EQ(d.Id(), 173);
    EXPECT_EQ(d.At(1035).rows.size(), 3u);  // From, To, Cc
    d.SelectRows(1035, {2});
    d.Press(1080);
    return false;
  });
  info.Show(w.account, item);
  ASSERT_EQ(w.windows.composes.size(), 1u);
  const auto& call = w.windows.composes[0];
  EXPECT_EQ(call.mode, 2);
  EXPECT_EQ(call.box, w.account);
  EXPECT_FALSE(call.all);
  EXPECT_NE(call.item, item);
  EXPECT_EQ(call.item->ReplyTo, u"花子 <hanako@example.jp>");
  EXPECT_EQ(call.item->Subject, u"打ち合わせ");
  EXPECT_FALSE(item->ReplyTo);
  EXPECT_EQ(hidden, 1);

  // Nothing opened: the dialog stays and the view is not hidden.
  w.windows.answer = 0;
  w.dialogs.push([](DialogModel& d) {
    d.SelectRows(1035, {0, 1});
    d.Press(1081);
    EXPECT_FALSE(d.EndRequest());
    return false;
  });
  info.Show(w.account, item);
  EXPECT_EQ(w.windows.fromText, std::vector<WStr>{u"太郎 <taro@example.jp>, me@example.jp"});
  EXPECT_EQ(hidden, 1);
}

}  // namespace
}  // namespace derur
