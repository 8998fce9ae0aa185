// The main window's list on its real widgets (offscreen) with boxes of 50,000
// and 100,000 items: showing a box (fill, sort by date, first paint), the
// re-sorts, the thread order, selecting and removing, and the resident
// memory after the fill. It prints times, growth ratios and the figures of
// the peers measured on the same kind of machine; it never fails on time.
//   bench_mail_list [--items N] [--repeat R] [--only NAME]
// N is the larger box (halved for the other); --only runs the operations
// whose names start with NAME, for a profiler.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QTest>

#include <app/main_commands.h>
#include <platform/file_system.h>
#include <platform/sim/scripted_ui.h>
#include <store/mailbox_file.h>
#include <ui/mail_list_view.h>
#include <ui/main_window.h>
#include <tests/support/idle_program_doubles.h>

#include "paint_watch.h"
#include "store_fixtures.h"

extern char** environ;

using namespace derur;

namespace {

using bench::PaintWatch;
using bench::Seconds;

// The account box of the fixtures with dates as a mailbox gathers them over
// the years: mostly in order of arrival, some sent hours before they came.
MailBox MakeAccountBox(int count) {
  MailBox box = bench::MakeBox(count, 2024);
  std::mt19937 rng(7);
  std::int64_t minutes = 0;
  for (ItemPtr& item : box.Items) {
    minutes += rng() % 30;
    std::int64_t at = minutes - (rng() % 10 == 0 ? rng() % 600 : 0);
    // Months of 28 days keep the arithmetic short; the texts are real dates.
    const std::int64_t day = at / (24 * 60);
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", static_cast<int>(2021 + day / 336),
                  static_cast<int>(day % 336 / 28 + 1), static_cast<int>(day % 28 + 1),
                  static_cast<int>(at / 60 % 24), static_cast<int>(at % 60));
    item->Date = bench::Ascii(text);
  }
  box.MailCnt = count;
  return box;
}

// A main window with the real commands behind it, as the program wires it.
struct World : test::IdleWindowWorld {
  World() {
    table[account].Name = u"ﾍﾞﾝﾁ";
    settings.LvAutoSort = 2;
    settings.LvSortItem = kSortDate;
    settings.LvThreadView = 0;
    window.setColumnWidths({300, 200, 110, 60});
    window.resize(900, 600);
  }

  MailListView* view() { return window.listView(); }

};

std::string onlyPrefix;

// One timed operation: set-up untimed, then the work and the paint it causes.
struct Timing {
  std::vector<double> runs;
  double Best() const { return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end()); }
  double Median() const {
    if (runs.empty()) return 0;
    std::vector<double> s = runs;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
  }
};

class Bench {
 public:
  Bench(World& w) : w_(w), watch_(w.view()->viewport()) {}

  // paint false: the work alone, for the parts of an operation.
  void Time(const std::string& name, int repeat, const std::function<void()>& setUp,
            const std::function<void()>& work, bool paint = true) {
    if (name.rfind(onlyPrefix, 0) != 0) {
      // Once, untimed: what follows may build on its state.
      if (setUp) setUp();
      work();
      return;
    }
    if (times_.find(name) == times_.end()) order_.push_back(name);
    Timing& t = times_[name];
    for (int i = 0; i < repeat; ++i) {
      if (setUp) setUp();
      for (int pass = 0; pass < 5; ++pass) QCoreApplication::processEvents();
      watch_.Arm();
      auto start = std::chrono::steady_clock::now();
      work();
      if (paint && !watch_.WaitPainted()) std::fprintf(stderr, "%s: no paint\n", name.c_str());
      t.runs.push_back(Seconds(std::chrono::steady_clock::now() - start));
    }
  }
  const std::map<std::string, Timing>& Times() const { return times_; }
  const std::vector<std::string>& Order() const { return order_; }

 private:
  World& w_;
  PaintWatch watch_;
  std::map<std::string, Timing> times_;
  std::vector<std::string> order_;
};

struct Results {
  std::map<std::string, Timing> times;
  std::vector<std::string> order;
};

const char* const kColumnNames[] = {"subject", "sender", "date", "size"};

// Every timed operation on one box size.
Results RunOne(int count, int repeat) {
  World w;
  w.table[w.account] = MakeAccountBox(count);
  w.table[w.account].Name = u"ﾍﾞﾝﾁ";
  w.window.show();
  w.window.activateWindow();
  if (!QTest::qWaitForWindowActive(&w.window)) std::fputs("window not active\n", stderr);
  w.view()->setFocus();
  Bench b(w);
  MailBox& box = w.table[w.account];
  const std::vector<ItemPtr> items = box.Items;
  std::vector<int> marks;
  for (const ItemPtr& item : items) marks.push_back(item->Mark);
  auto restore = [&] {
    w.window.ShowBox(kSaveBox);
    box.Items = items;
    for (std::size_t i = 0; i < items.size(); ++i) items[i]->Mark = marks[i];
    InvalidateThreadOrder(box);
  };

  b.Time("show (fill, sort by date, paint)", repeat, [&] { w.window.ShowBox(kSaveBox); },
         [&] { w.window.ShowBox(w.account); });
  b.Time("  of it the list state alone", repeat, [&] { w.rows.Show(nullptr, -1, BoxKind::SaveBox); },
         [&] { w.rows.Show(&box, w.account, BoxKind::Account); }, false);
  w.window.ShowBox(w.account);
  for (int column = 0; column < 4; ++column)
    b.Time(std::string("re-sort by ") + kColumnNames[column], repeat, nullptr,
           [&] { w.view()->onHeaderClicked(column); });
  b.Time("re-sort by icon", repeat, nullptr, [&] { w.commands.Command(40135, false); });
  b.Time("thread order on", repeat, [&] {
           if (w.settings.LvThreadView == 1) w.commands.Command(40074, false);
           InvalidateThreadOrder(box);
         },
         [&] { w.commands.Command(40074, false); });
  b.Time("  of it the store's thread order", repeat, [&] { InvalidateThreadOrder(box); },
         [&] { BuildThreadOrder(box); }, false);
  b.Time("thread order off", repeat, [&] {
           if (w.settings.LvThreadView == 0) w.commands.Command(40074, false);
         },
         [&] { w.commands.Command(40074, false); });
  if (w.settings.LvThreadView == 1) w.commands.Command(40074, false);

  b.Time("select all (Ctrl+A)", repeat, [&] { w.rows.SelectOnly(0); }, [&] {
    QTest::keyClick(w.view(), Qt::Key_A, Qt::ControlModifier);
  });
  QWidget* viewport = w.view()->viewport();
  auto rowPoint = [&](int row) {
    return w.view()->visualRect(w.view()->model()->index(row, 1)).center();
  };
  b.Time("click one row", repeat, [&] {
           w.commands.Command(40010, false);
           w.view()->scrollToRow(w.rows.RowCount() / 2);
         },
         [&] { QTest::mouseClick(viewport, Qt::LeftButton, {}, rowPoint(w.rows.RowCount() / 2)); });
  // A shift-click that reaches 10,000 rows further down.
  const int span = std::min(10000, count / 2);
  b.Time("shift-click over 10,000 rows", repeat, [&] {
           w.view()->scrollToRow(0);
           QTest::mouseClick(viewport, Qt::LeftButton, {}, rowPoint(0));
           w.view()->scrollToRow(span - 1);
         },
         [&] { QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, rowPoint(span - 1)); });
  // Every tenth row selected, then "一覧から削除" answered yes.
  const int removed = std::min(10000, count / 10);
  b.Time("remove 10,000 selected rows", repeat, [&] {
           restore();
           w.window.ShowBox(w.account);
           w.rows.SuspendDrawing();
           w.rows.SelectOnly(-1);
           for (int r = 0; r < removed; ++r) w.rows.SetSelected(r * (count / removed), true);
           w.rows.ResumeDrawing();
           w.view()->showListSelection();
           w.messages.answer(MessageAnswer::Yes);
         },
         [&] { w.commands.Command(40018, false); });
  if (w.rows.RowCount() != count - removed) std::fprintf(stderr, "removed %d rows of %d\n", count - w.rows.RowCount(), count);
  return {b.Times(), b.Order()};
}

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

// In a fresh process: the box read from its file as the program reads it,
// the window shown, the box shown in it; the resident sizes on the way.
int MeasureMemory(const char* path) {
  World w;
  long before = StatusKiB("VmRSS:");
  if (!ReadMailBoxFile(w.fs, path, w.table[w.account])) return 1;
  long loaded = StatusKiB("VmRSS:");
  w.window.show();
  if (!QTest::qWaitForWindowExposed(&w.window)) return 1;
  PaintWatch watch(w.view()->viewport());
  QCoreApplication::processEvents();
  long shown = StatusKiB("VmRSS:");
  watch.Arm();
  w.window.ShowBox(w.account);
  watch.WaitPainted();
  long filled = StatusKiB("VmRSS:");
  std::printf("%ld %ld %ld %ld %d\n", before, loaded, shown, filled, w.rows.RowCount());
  return 0;
}

struct Memory {
  long before = 0, loaded = 0, shown = 0, filled = 0;
  double fileMiB = 0;
};

bool SpawnMemory(const char* self, int count, Memory& m) {
  // One file per process: runs in other build trees measure at the same time.
  std::string path =
      (std::filesystem::temp_directory_path() / ("derur-bench-list-" + std::to_string(getpid()) + ".dat")).string();
  std::string image = FormatMailBox(MakeAccountBox(count), true);
  std::ofstream(path, std::ios::binary) << image;
  m.fileMiB = static_cast<double>(image.size()) / (1 << 20);
  int pipefd[2];
  if (pipe(pipefd) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  char flag[] = "--memory";
  char* args[] = {const_cast<char*>(self), flag, path.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipefd[1]);
  if (rc != 0) return false;
  char buf[256] = {};
  ssize_t n = read(pipefd[0], buf, sizeof buf - 1);
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::remove(path);
  int rows = 0;
  return n > 0 && std::sscanf(buf, "%ld %ld %ld %ld %d", &m.before, &m.loaded, &m.shown, &m.filled, &rows) == 5 &&
         rows == count;
}

struct Peer {
  const char* what;
  double low, high;  // seconds, or MB for memory
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int large = 100000, repeat = 5;
  const char* memoryFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--items") == 0 && i + 1 < argc) large = std::max(2, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--memory") == 0 && i + 1 < argc) memoryFile = argv[++i];
    else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) onlyPrefix = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--items N] [--repeat R] [--only NAME]\n", argv[0]);
      return 2;
    }
  }
  QApplication app(argc, argv);
  if (memoryFile) return MeasureMemory(memoryFile);

  const int small = large / 2;
  Results a = RunOne(small, repeat);
  Results b = RunOne(large, repeat);

  // The peers opened and sorted 100,000 Japanese messages on this kind of machine.
  const Peer openPeer{"open from cache: Sylpheed 3.8 0.40-0.46 s, Claws Mail 4.1 0.61-0.71 s", 0.40, 0.46};
  const Peer sortPeer{"sort by subject: Sylpheed 3.8 0.40-0.71 s, Claws Mail 4.1 3.3-4.1 s", 0.40, 0.71};
  std::printf("\nbest of %d (median), seconds; growth = %d items / %d items (target <= 2.40)\n", repeat, large, small);
  std::printf("%-34s %18s %18s %7s  %s\n", "", (std::to_string(small) + " items").c_str(),
              (std::to_string(large) + " items").c_str(), "growth", "target at 100,000");
  for (const std::string& name : b.order) {
    const Timing& big = b.times[name];
    const Timing& half = a.times[name];
    const bool show = name.rfind("show", 0) == 0;
    const bool order = name.rfind("re-sort", 0) == 0 || name.rfind("thread", 0) == 0;
    char target[96] = "linear growth";
    if (name[0] == ' ') target[0] = 0;
    if (show || order) std::snprintf(target, sizeof target, "< %.3f s (a tenth of %.2f s)", openPeer.low / 10, openPeer.low);
    std::printf("%-34s %8.4f (%7.4f) %8.4f (%7.4f) %6.2fx  %s%s\n", name.c_str(), half.Best(), half.Median(),
                big.Best(), big.Median(), half.Best() > 0 ? big.Best() / half.Best() : 0.0, target,
                (show || order) ? (big.Best() < openPeer.low / 10 ? "  met" : "  NOT met") : "");
  }
  std::printf("peers at 100,000: %s; %s\n", openPeer.what, sortPeer.what);
  const Timing& show = b.times["show (fill, sort by date, paint)"];
  const Timing& subject = b.times["re-sort by subject"];
  std::printf("show / Sylpheed open from cache   %.3f (target <= 0.100)\n", show.Best() / openPeer.low);
  std::printf("re-sort by subject / Sylpheed sort %.3f (target < 0.100)\n", subject.Best() / sortPeer.low);

  if (!onlyPrefix.empty()) return 0;
  Memory ms, ml;
  if (!SpawnMemory(argv[0], small, ms) || !SpawnMemory(argv[0], large, ml)) {
    std::fputs("memory measurement failed\n", stderr);
    return 1;
  }
  auto mb = [](long kib) { return static_cast<double>(kib) * 1024 / 1e6; };
  std::printf("\nresident memory (MB = 10^6 bytes), fresh process, box read from its file\n");
  for (const Memory* m : {&ms, &ml}) {
    std::printf("%6d items: file %.1f MB; start %.1f, box loaded %.1f, window shown %.1f, after the fill %.1f MB "
                "(list and view %.1f MB)\n",
                m == &ms ? small : large, m->fileMiB * (1 << 20) / 1e6, mb(m->before), mb(m->loaded), mb(m->shown),
                mb(m->filled), mb(m->filled - m->shown));
  }
  std::printf("after the fill at %d: %.1f MB beside Sylpheed 3.8 139-145 MB, Claws Mail 4.1 208 MB "
              "(target < 139 MB: %s)\n",
              large, mb(ml.filled), mb(ml.filled) < 139 ? "met" : "NOT met");
  std::printf("memory growth %d / %d: %.2fx (list and view %.2fx)\n", large, small,
              static_cast<double>(ml.filled) / static_cast<double>(ms.filled),
              static_cast<double>(ml.filled - ml.shown) / static_cast<double>(std::max(1L, ms.filled - ms.shown)));
  return 0;
}
