// Typing into a compose window that holds 1 MB of Japanese text, on its real
// widgets (offscreen): each key press is timed from the key event until the
// text control has painted it, in the middle of the text, where a key costs
// the most. The peer, measured in the same run on the same text, is a bare
// QPlainTextEdit. Then the time to store that text: wrapping, the
// transmission form, the conversion and the SendBox file written.
// The target is under one frame (16 ms) per key.
//   bench_compose_window [--mb MB] [--keys N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>

#include <tests/windows/compose_world.h>
#include <text/code_page.h>
#include <ui/compose_window.h>

#include "paint_watch.h"

using namespace derur;

namespace {

using bench::PaintWatch;
using Steady = std::chrono::steady_clock;
double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Lines as mail has them, about bytes of CP932 in all.
WStr MakeText(std::size_t bytes) {
  const char16_t* sentences[] = {u"本日の会議資料をお送りいたしますので、ご確認のほどよろしくお願いいたします。",
                                 u"来週の打ち合わせは十時から第二会議室で行います。Room 2, 10:00 (ｾｰﾙ) ",
                                 u"> 見積書の内容に変更がございましたら、担当の山田までご連絡ください。"};
  std::mt19937 rng(7);
  WStr text;
  std::size_t size = 0;
  while (size < bytes) {
    const WStr line = sentences[rng() % 3];
    size += SystemCodePage::NarrowLength(line) + 2;
    text += line;
    text += u"\r\n";
  }
  return text;
}

struct KeyTimes {
  double median = 0, p95 = 0, worst = 0;
};

// Types n keys (a kana, every 20th a line break) into the middle of edit.
KeyTimes TypeInto(QPlainTextEdit* edit, int n) {
  PaintWatch watch(edit->viewport());
  QTextCursor c = edit->textCursor();
  c.setPosition(edit->document()->characterCount() / 2);
  edit->setTextCursor(c);
  edit->ensureCursorVisible();
  watch.Arm();
  watch.WaitPainted();
  std::vector<double> times;
  for (int i = 0; i < n; ++i) {
    const bool enter = i % 20 == 19;
    QKeyEvent press(QEvent::KeyPress, enter ? Qt::Key_Return : 0, Qt::NoModifier,
                    enter ? QStringLiteral("\r") : QString(QChar(0x3042 + i % 40)));
    QKeyEvent release(QEvent::KeyRelease, enter ? Qt::Key_Return : 0, Qt::NoModifier, press.text());
    watch.Arm();
    const Steady::time_point start = Steady::now();
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
    if (!watch.WaitPainted()) {
      std::fprintf(stderr, "a key was never painted\n");
      std::exit(1);
    }
    times.push_back(Ms(Steady::now() - start));
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 95 / 100], times.back()};
}

}  // namespace

int main(int argc, char** argv) {
  double mb = 1.0;
  int keys = 300;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--mb")) mb = std::atof(argv[i + 1]);
    if (!std::strcmp(argv[i], "--keys")) keys = std::atoi(argv[i + 1]);
  }
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const std::string dataDir = dir.path().toStdString() + "/";
  const WStr text = MakeText(static_cast<std::size_t>(mb * 1024 * 1024));

  test::ComposeSims sims;
  sims.settings.EditWordBreakFlag = 1;
  struct NoDialogs : ComposeDialogs {
    bool SendInformation(MailItem&) override { return true; }
    bool Attachments(MailItem&) override { return false; }
    bool Encoding(MailItem&) override { return false; }
  } dialogs;
  QtComposeViewFactory views(sims.settings);
  ComposeWindows compose(sims.Services(views, dialogs), sims.table, sims.settings, sims.list, dataDir);
  views.setController(&compose);

  // The bare control first, so neither side profits from a warmed-up cache alone.
  QMainWindow bareWindow;
  auto* bare = new QPlainTextEdit(&bareWindow);
  bareWindow.setCentralWidget(bare);
  bareWindow.resize(720, 560);
  bare->setPlainText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  bareWindow.show();
  const KeyTimes peer = TypeInto(bare, keys);
  bareWindow.hide();

  auto item = std::make_shared<MailItem>();
  item->Subject = u"大きな本文";
  item->MailBoxName = u"仕事";
  item->Body = SystemCodePage::ToNarrow(text);
  const Steady::time_point openStart = Steady::now();
  if (compose.OpenCompose(kComposeEdit, kSendBox, item, false) != 1 || !views.current()) {
    std::fprintf(stderr, "the compose window did not open\n");
    return 1;
  }
  ComposeWidget* window = views.current();
  window->resize(720, 560);
  const double openMs = Ms(Steady::now() - openStart);
  const KeyTimes ours = TypeInto(window->text(), keys);

  const Steady::time_point storeStart = Steady::now();
  compose.Command(40033);  // "送信箱に保存"
  const double storeMs = Ms(Steady::now() - storeStart);
  if (compose.IsOpen() || sims.table[kSendBox].ItemCnt() != 1 || item->Body->size() < text.size()) {
    std::fprintf(stderr, "the text was not stored whole\n");
    return 1;
  }

  std::printf("compose window, %.2f MB of text (%zu units), %d keys in the middle\n", mb, text.size(), keys);
  std::printf("  open: %.1f ms\n", openMs);
  std::printf("  per key, compose window: median %.2f ms, 95%% %.2f ms, worst %.2f ms\n", ours.median, ours.p95,
              ours.worst);
  std::printf("  per key, bare control:   median %.2f ms, 95%% %.2f ms, worst %.2f ms\n", peer.median, peer.p95,
              peer.worst);
  std::printf("  ratio compose/bare (median): %.2f\n", peer.median > 0 ? ours.median / peer.median : 0.0);
  std::printf("  store (wrap, transmission form, conversion, SendBox.dat): %.1f ms (%zu bytes)\n", storeMs,
              item->Body->size());
  std::printf("  target: under 16 ms per key: %s\n", ours.p95 < 16.0 ? "met" : "NOT met");
  return 0;
}
