#include <gtest/gtest.h>

#include <platform/sim/recording_launcher.h>
#include <platform/sim/recording_view_notifier.h>
#include <platform/sim/scripted_ui.h>
#include <platform/sim/sim_event_loop.h>

namespace derur {
namespace {

MessageRequest Box(const WStr& text, MessageAnswer def = MessageAnswer::Yes) {
  MessageRequest r;
  r.caption = u"ｴﾗｰ";
  r.text = text;
  r.icon = MessageIcon::Error;
  r.buttons = MessageButtons::YesNo;
  r.defaultAnswer = def;
  return r;
}

TEST(ScriptedMessageBox, AnswersInOrderAndRecordsEveryRequest) {
  ScriptedMessageBox box;
  box.answer(MessageAnswer::No);
  // The answer is worked out when the box is shown, from the request itself: "b" gives Cancel,
  // other texts Ok.
  box.answerWith([](const MessageRequest& r) { return r.text == u"b" ? MessageAnswer::Cancel : MessageAnswer::Ok; });
  EXPECT_EQ(box.show(Box(u"a")), MessageAnswer::No);
  EXPECT_EQ(box.show(Box(u"b")), MessageAnswer::Cancel);
  // Yes is the request's own default here, and the call is counted as unscripted.
  EXPECT_EQ(box.show(Box(u"c", MessageAnswer::Yes)), MessageAnswer::Yes);  // script empty: default
  EXPECT_EQ(box.unscripted(), 1);
  ASSERT_EQ(box.requests().size(), 3u);
  EXPECT_EQ(box.requests()[0].caption, u"ｴﾗｰ");
  EXPECT_EQ(box.requests()[2].text, u"c");
  EXPECT_EQ(box.pending(), 0u);
}

// While a box "stays open" the loop goes on, as under a real modal box.
TEST(ScriptedMessageBox, StaysOpenWhileTheLoopRuns) {
  SimEventLoop loop;
  ScriptedMessageBox box;
  int ticks = 0, openDuringTick = 0;
  loop.setTimer(1, 1, 100, [&] {
    ++ticks;
    openDuringTick = box.open();
  });
  // The box closes at 350, so the 100 ms timer fires at 100, 200 and 300 while show() has not yet
  // returned; the tick at 400 would come too late.
  box.answerAfter(loop, 350, MessageAnswer::Ok);
  EXPECT_EQ(box.show(Box(u"x")), MessageAnswer::Ok);
  EXPECT_EQ(ticks, 3);
  // The tick saw one open box, so it ran inside show() and not after it.
  EXPECT_EQ(openDuringTick, 1);
  EXPECT_EQ(loop.now(), 350);
  EXPECT_EQ(box.open(), 0);
}

TEST(ScriptedPrompts, PasswordAndFileChooserCancelWhenUnscripted) {
  ScriptedPasswordPrompt prompt;
  prompt.answer(u"secret", true);
  prompt.cancel();
  PasswordRequest req{u"Work", u"taro"};
  auto first = prompt.ask(req);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->password, u"secret");
  EXPECT_TRUE(first->remember);
  EXPECT_FALSE(prompt.ask(req).has_value());
  EXPECT_FALSE(prompt.ask(req).has_value());
  // Two asks came back empty, but only the last found no script; a scripted cancel() is not
  // counted.
  EXPECT_EQ(prompt.unscripted(), 1);
  EXPECT_EQ(prompt.requests().at(0).user, u"taro");

  ScriptedFileChooser chooser;
  chooser.choosePath(u"/home/taro/添付.txt");
  FileChoice choice;
  choice.save = true;
  choice.fileName = u"添付.txt";
  EXPECT_EQ(chooser.choose(choice), OptW(u"/home/taro/添付.txt"));
  EXPECT_EQ(chooser.choose(choice), std::nullopt);
  EXPECT_TRUE(chooser.requests().at(0).save);
}

TEST(RecordingViewNotifier, KeepsOrderAndState) {
  RecordingViewNotifier view;
  view.setWaitCursor(true);
  view.setStatus(1, u"接続中...");
  view.setStatus(1, u"");
  view.setStatus(0, u"3件");
  view.listRowsChanged(2, -1);
  view.setTrayPicture(TrayPicture::NewMail);
  view.playSound(u"");
  view.refreshMenus();
  view.setWaitCursor(false);
  EXPECT_EQ(view.events().size(), 9u);
  EXPECT_EQ(view.status(1), u"");
  // The history keeps the cleared text as an entry of its own and leaves out the other status
  // field.
  EXPECT_EQ(view.statusHistory(1), (std::vector<WStr>{u"接続中...", u""}));
  EXPECT_EQ(view.status(0), u"3件");
  EXPECT_EQ(view.trayPicture(), TrayPicture::NewMail);
  EXPECT_FALSE(view.waitCursor());
  EXPECT_EQ(view.sounds(), std::vector<WStr>{u""});
  EXPECT_EQ(view.count(ViewEvent::Kind::ListRows), 1);
  // Events count from 0: the wait cursor is 0, the three status calls are 1 to 3, so the list
  // change is 4.
  EXPECT_EQ(view.events()[4].box, 2);
  EXPECT_EQ(view.events()[4].item, -1);
}

TEST(RecordingLauncher, RecordsAndEndsProcessesOnRequest) {
  RecordingLauncher launcher;
  Process p = launcher.start({"editor", "/tmp/$dudo_edit.txt"});
  ASSERT_TRUE(p.started());
  EXPECT_TRUE(launcher.running(p));
  launcher.finish(p.pid);
  // Asking after finish() also clears the caller's Process, which is why started() is false on the
  // next line.
  EXPECT_FALSE(launcher.running(p));
  EXPECT_FALSE(p.started());  // as the real one, which has reaped it
  launcher.failStarts(true);
  EXPECT_FALSE(launcher.start({"viewer"}).started());
  EXPECT_TRUE(launcher.openWithAssociation("https://example.jp/"));
  launcher.failAssociations(true);
  EXPECT_FALSE(launcher.openWithAssociation("x"));
  // The refused "viewer" start is recorded as well, so this list shows attempts, as opened() does
  // for "x".
  EXPECT_EQ(launcher.started().size(), 2u);
  EXPECT_EQ(launcher.started()[0][1], "/tmp/$dudo_edit.txt");
  EXPECT_EQ(launcher.opened(), (std::vector<std::string>{"https://example.jp/", "x"}));
}

}  // namespace
}  // namespace derur
