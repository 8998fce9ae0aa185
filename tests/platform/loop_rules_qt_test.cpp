// The loop rules on the Qt loop, with real time and real pipes, plus what
// only Qt has: foreign nested loops.
#include "loop_rules_suite.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <thread>

#include <platform/qt/qt_event_loop.h>

namespace derur {
namespace {

// Closed after the loop is gone (members go in reverse order).
struct Pipes {
  std::vector<int> fds;
  ~Pipes() {
    for (int fd : fds) ::close(fd);
  }
};

struct QtHarness {
  static constexpr std::int64_t kPeriodMs = 10;
  static constexpr std::int64_t kGuardMs = 10000;

  EventLoop& loop() { return qt; }
  void stall(std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  Channel makeChannel() {
    int p[2];
    if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2";
    pipes.fds.push_back(p[0]);
    pipes.fds.push_back(p[1]);
    int r = p[0], w = p[1];
    return Channel{r,
                   [w] {
                     char c = 'x';
                     [[maybe_unused]] ssize_t n = ::write(w, &c, 1);
                   },
                   [r] {
                     char buf[256];
                     while (::read(r, buf, sizeof buf) > 0) {
                     }
                   }};
  }

  Pipes pipes;
  QtEventLoop qt;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, LoopRules, QtHarness);

// A foreign Qt loop (as QMenu::exec or QDialog::exec run) opened by a tick
// or by posted work that touches nothing of ours first: other timers and
// posted work go on inside it, the opener is not re-entered. Driven by
// runNestedUntil and by run(), where only Qt's own events dispatch the core.
struct ForeignCase {
  bool openedByTimer;
  bool viaRun;
};

class QtEventLoopForeignLoop : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(QtEventLoopForeignLoop, OtherWorkGoesOnInsideIt) {
  const ForeignCase c = GetParam();
  QtEventLoop loop;
  QEventLoop* foreign = nullptr;
  int opened = 0, depth = 0, maxDepth = 0, ticksB = 0;
  bool postedRan = false, timedOut = false, guardFired = false, finished = false;
  auto opener = [&] {
    maxDepth = std::max(maxDepth, ++depth);
    if (++opened == 1) {
      QEventLoop f;
      foreign = &f;
      QTimer::singleShot(10000, &f, [&] {
        timedOut = true;
        f.quit();
      });
      f.exec();
      foreign = nullptr;
      finished = true;
      if (c.viaRun) loop.requestQuit();
    }
    --depth;
  };
  if (c.openedByTimer)
    loop.setTimer(kWin, 1, 10, opener);
  else
    loop.post(opener);
  loop.setTimer(kWin, 2, 10, [&] {
    if (++ticksB == 1) loop.post([&] { postedRan = true; });
  });
  loop.setTimer(kWin, 3, 10, [&] {
    if (foreign && ticksB >= 3 && postedRan) foreign->quit();
  });
  loop.setTimer(kGuardWin, 1, 20000, [&] {
    guardFired = true;
    loop.requestQuit();
  });

  if (c.viaRun)
    loop.run();
  else
    ASSERT_EQ(loop.runNestedUntil([&] { return finished && (!c.openedByTimer || opened >= 2); }), LoopResult::Done);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(timedOut);
  EXPECT_FALSE(guardFired);
  EXPECT_EQ(maxDepth, 1);
  EXPECT_GE(ticksB, 3);
}

INSTANTIATE_TEST_SUITE_P(Openers, QtEventLoopForeignLoop,
                         ::testing::Values(ForeignCase{true, false}, ForeignCase{true, true},
                                           ForeignCase{false, false}, ForeignCase{false, true}),
                         [](const auto& info) {
                           return std::string(info.param.openedByTimer ? "Tick" : "Posted") +
                                  (info.param.viaRun ? "UnderRun" : "UnderRunNestedUntil");
                         });

// A foreign loop that plain Qt code opens (no handler of ours on the stack).
TEST(QtEventLoopForeign, TimersTickInsideAForeignLoopOpenedByQt) {
  QtEventLoop loop;
  int ticks = 0;
  bool foreignRan = false, timedOut = false;
  QTimer::singleShot(0, [&] {
    QEventLoop foreign;
    QTimer::singleShot(10000, &foreign, [&] {
      timedOut = true;
      foreign.quit();
    });
    loop.setTimer(kWin, 2, 10, [&] {
      if (ticks >= 3) foreign.quit();
    });
    foreign.exec();
    foreignRan = true;
  });
  loop.setTimer(kWin, 1, 10, [&] { ++ticks; });
  loop.setTimer(kGuardWin, 1, 20000, [&] { loop.requestQuit(); });

  ASSERT_EQ(loop.runNestedUntil([&] { return foreignRan; }), LoopResult::Done);
  EXPECT_FALSE(timedOut);
  EXPECT_GE(ticks, 3);
}

// requestQuit from a handler ends run(), which is a real QEventLoop.
TEST(QtEventLoopForeign, RunReturnsOnQuitFromAHandler) {
  QtEventLoop loop;
  loop.setTimer(kWin, 1, 10, [&] { loop.requestQuit(); });
  loop.run();
  EXPECT_TRUE(loop.quitRequested());
}

}  // namespace
}  // namespace derur

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
