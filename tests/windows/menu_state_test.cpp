#include <windows/menu_state.h>

#include <gtest/gtest.h>

#include <set>

namespace derur {
namespace {

MenuFacts Idle(BoxKind box, int selected) {
  MenuFacts f;
  f.box = box;
  f.selected = selected;
  f.accountCount = 2;
  return f;
}

MenuFacts CheckRunning(BoxKind box, int selected) {
  MenuFacts f = Idle(box, selected);
  f.idle = false;
  return f;
}

// The shown box is the one being executed.
MenuFacts Executing(BoxKind box, int selected) {
  MenuFacts f = CheckRunning(box, selected);
  f.own = false;
  f.executing = true;
  return f;
}

struct Case {
  const char* name;
  MenuFacts facts;
  std::set<int> on;  // every ruled command not listed is off
};

TEST(MenuStateTest, EachRuledCommandFollowsTheFacts) {
  const Case cases[] = {
      {"idle account, nothing selected", Idle(BoxKind::Account, 0),
       {40048, 40023, 40019, 40069, 40070, 40061, 40001, 40050, 40075, 40008}},
      {"idle account, a selection", Idle(BoxKind::Account, 2),
       {40048, 40023, 40019, 40069, 40070, 40061, 40005, 40028, 40001, 40050, 40075, 40008, 40006,
        40009, 40007, 40071, 40072, 40025, 40018}},
      {"idle SaveBox, a selection", Idle(BoxKind::SaveBox, 1),
       {40061, 40005, 40028, 40050, 40075, 40071, 40072, 40018}},
      {"idle SendBox, a selection", Idle(BoxKind::SendBox, 1),
       {40061, 40005, 40028, 40050, 40075, 40008, 40006, 40009, 40025, 40018}},
      {"a check of another box runs", CheckRunning(BoxKind::Account, 1),
       {40048, 40023, 40019, 40061, 40005, 40028, 40016, 40006, 40009, 40007, 40071, 40072, 40025,
        40018}},
      {"the shown account is executed", Executing(BoxKind::Account, 1),
       {40019, 40061, 40005, 40028, 40016, 40071, 40072, 40025, 40018}},
      {"SendBox is being sent", Executing(BoxKind::SendBox, 1),
       {40061, 40005, 40028, 40016, 40025, 40018}},
  };
  for (const Case& c : cases) {
    for (int id : RuledCommands())
      EXPECT_EQ(CommandEnabled(id, c.facts), c.on.count(id) == 1) << c.name << ": " << id;
  }
}

TEST(MenuStateTest, MovesNeedTwoAccountsAndDialNeedsRasModeWithoutLan) {
  MenuFacts one = Idle(BoxKind::Account, 0);
  one.accountCount = 1;
  EXPECT_FALSE(CommandEnabled(40069, one));
  EXPECT_FALSE(CommandEnabled(40070, one));

  MenuFacts dial = Idle(BoxKind::Account, 0);
  dial.rasMode = 1;
  EXPECT_TRUE(CommandEnabled(40060, dial));
  dial.enableLan = true;
  EXPECT_FALSE(CommandEnabled(40060, dial));
  EXPECT_FALSE(CommandEnabled(40061, dial));
}

TEST(MenuStateTest, CommandsWithoutARuleAreAlwaysOn) {
  MenuFacts none = Executing(BoxKind::SaveBox, 0);
  for (int id : {40074, 40135, 40027, 40011}) EXPECT_TRUE(CommandEnabled(id, none)) << id;
}

}  // namespace
}  // namespace derur
