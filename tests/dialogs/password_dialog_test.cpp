#include <gtest/gtest.h>

#include <dialogs/password_dialog.h>
#include <tests/support/scripted_dialog_runner.h>

namespace derur {
namespace {

using D = PasswordDialog;

TEST(PasswordDialog, FieldsFollowTheRequest) {
  struct Case {
    PasswordRequest request;
    bool userShown, rememberShown;
  } cases[] = {
      {{u"仕事用", u"taro", true}, true, true},
      {{u"名称未設定", u"", false}, false, false},
  };
  for (const Case& c : cases) {
    D d(c.request);
    EXPECT_EQ(d.Title(), u"Derur - [" + c.request.caption + u"]");
    EXPECT_EQ(d.At(D::kPassword).kind, FieldKind::Password);
    EXPECT_EQ(d.At(D::kPassword).maxLength, 0) << "never cut short";
    EXPECT_EQ(d.At(D::kUser).visible, c.userShown);
    EXPECT_EQ(d.At(D::kUser).text, c.request.user);
    EXPECT_EQ(d.At(D::kRemember).visible, c.rememberShown);
    EXPECT_EQ(d.At(D::kRemember).checked, c.rememberShown);
  }
}

TEST(DialogPasswordPrompt, AnswersAsTheUserLeftTheDialog) {
  const WStr longPassword(1000, u'p');
  struct Case {
    const char* what;
    bool offered;
    bool untick;
    bool ok;
    WStr typed;
    std::optional<PasswordAnswer> answer;
  } cases[] = {
      {"OK, remembered", true, false, true, u"秘密", PasswordAnswer{u"秘密", true}},
      {"OK, box cleared", true, true, true, u"abc", PasswordAnswer{u"abc", false}},
      {"OK, no box offered", false, false, true, u"abc", PasswordAnswer{u"abc", false}},
      {"OK, a long password kept whole", true, false, true, longPassword, PasswordAnswer{longPassword, true}},
      {"OK, empty", true, false, true, u"", PasswordAnswer{u"", true}},
      {"Cancel", true, false, false, u"abc", std::nullopt},
  };
  for (const Case& c : cases) {
    ModalCounter modal;
    ScriptedDialogRunner runner(&modal);
    int modalInside = -1;
    runner.push([&](DialogModel& d) {
      modalInside = modal.count();
      d.Type(D::kPassword, c.typed);
      if (c.untick) d.SetChecked(D::kRemember, false);
      if (!c.ok) {
        d.Cancel();
        return false;
      }
      return d.Ok();
    });
    DialogPasswordPrompt prompt(runner);
    std::optional<PasswordAnswer> answer = prompt.ask({u"main", u"alice", c.offered});
    ASSERT_EQ(answer.has_value(), c.answer.has_value()) << c.what;
    if (answer) {
      EXPECT_EQ(answer->password, c.answer->password) << c.what;
      EXPECT_EQ(answer->remember, c.answer->remember) << c.what;
    }
    EXPECT_EQ(modalInside, 1) << c.what;
    EXPECT_EQ(runner.shown(), std::vector<int>{190}) << c.what;
  }
}

TEST(DialogPasswordPrompt, OneAtATime) {
  ScriptedDialogRunner runner;
  int raised = 0;
  DialogPasswordPrompt prompt(runner, [&] { ++raised; });
  std::optional<PasswordAnswer> inner = PasswordAnswer{u"x", true};
  runner.push([&](DialogModel& d) {
    // A second session asks while this prompt is open.
    inner = prompt.ask({u"b", u"bob", true});
    d.Type(D::kPassword, u"first");
    return d.Ok();
  });
  std::optional<PasswordAnswer> outer = prompt.ask({u"a", u"alice", true});
  EXPECT_FALSE(inner.has_value());
  EXPECT_EQ(raised, 1);
  ASSERT_TRUE(outer.has_value());
  EXPECT_EQ(outer->password, u"first");
  EXPECT_EQ(runner.shown(), std::vector<int>{190}) << "two prompts are never on screen";
  EXPECT_FALSE(prompt.open());
  // Once it closed, the next prompt opens.
  runner.ok();
  EXPECT_TRUE(prompt.ask({u"b", u"bob", true}).has_value());
}

}  // namespace
}  // namespace derur
