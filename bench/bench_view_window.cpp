// Opening a message of 1 MB and of 5 MB in the view window on its real
// widgets (offscreen): parsing the body, decoding the text part, the header
// panel, the attachment entries, the text into the control and the first
// paint. The peer, measured in the same run on the same text, is a bare
// QPlainTextEdit given the decoded text and painted. It prints the times, the
// growth from the small to the large message of both, and their quotient: the
// view grows linearly when it grows no faster than the bare control does.
// Nothing is cut: the bench checks that the control holds the whole text.
//   bench_view_window [--small MB] [--large MB] [--repeat R]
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
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <mime/iso2022jp.h>
#include <mime/transfer_encoding.h>
#include <platform/file_system.h>
#include <platform/qt/qt_event_loop.h>
#include <platform/sim/recording_launcher.h>
#include <platform/sim/scripted_ui.h>
#include <store/body_text.h>
#include <text/code_page.h>
#include <tests/support/scripted_dialog_runner.h>
#include <ui/view_window.h>
#include <windows/attachments.h>
#include <windows/mail_list.h>
#include <windows/view_window.h>

#include "paint_watch.h"

using namespace derur;

namespace {

using bench::PaintWatch;
using bench::Seconds;

// A Japanese multipart message of about bytes: an ISO-2022-JP text part of
// lines as mail has them and a base64 attachment of a tenth of the size.
std::string MakeBody(std::size_t bytes) {
  const char16_t* sentences[] = {u"本日の会議資料をお送りいたしますので、ご確認のほどよろしくお願いいたします。",
                                 u"来週の打ち合わせは十時から第二会議室で行います。ｾｰﾙのご案内 (半角ｶﾅ) 。",
                                 u"見積書の内容に変更がございましたら、担当の山田までご連絡ください。"};
  std::string body = "--b1\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
  const std::size_t textBytes = bytes - bytes / 10;
  std::mt19937 rng(11);
  while (body.size() < textBytes) {
    body += SjisToIso2022Jp(SystemCodePage::ToNarrow(sentences[rng() % 3]));
    body += "\r\n";
  }
  body += "--b1\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  std::string data(bytes / 10 * 3 / 4, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  const std::string encoded = Base64Encode(data);
  for (std::size_t i = 0; i < encoded.size(); i += 76) body += encoded.substr(i, 76) + "\r\n";
  return body + "--b1--\r\n";
}

// The view window over the real attachments and stand-ins for the rest.
struct World {
  World() {
    dateSettings.TimeZone = u"+0900";
    account = table.CreateMailBox();
    table[account].Name = WStr(u"ﾍﾞﾝﾁ");
    table[account].MailAddress = WStr(u"me@example.jp");
    hooks.controller = &view;
    hooks.made = [this](QtViewWindow& window) {
      window.resize(900, 700);
      watch.Watch(window.text()->viewport());
      shown = &window;
    };
  }

  ItemPtr Add(std::string body) {
    auto item = std::make_shared<MailItem>();
    item->Subject = WStr(u"大きな資料");
    item->From = WStr(u"山田 太郎 <taro@example.jp>");
    item->To = WStr(u"me@example.jp");
    item->Date = WStr(u"2027/01/04 10:00");
    item->ContentType = WStr(u"multipart/mixed; boundary=\"b1\"");
    item->Multipart = 1;
    item->Status = item->Mark = kStateOpened;
    item->Download = 1;
    item->No = table[account].ItemCnt() + 1;
    item->Body = std::move(body);
    AppendItem(table[account], item);
    return item;
  }

  QtEventLoop loop;
  AppSettings settings;
  DateSettings dateSettings;
  DateCodec dates{SystemClock(), dateSettings};
  MailBoxTable table;
  int account = -1;
  MailList list{settings, dates};
  ModalCounter modal;
  ScriptedMessageBox messages;
  ScriptedDialogRunner dialogs{&modal};
  ScriptedFileChooser chooser;
  PosixFileSystem fs;
  RecordingLauncher launcher;
  Attachments attachments{AttachmentServices{settings, "/nonexistent/", fs, launcher, chooser, messages, dialogs}};
  NoViewAddressInfo addressInfo;
  struct : MessageWindows {
    bool OpenComposeFromText(const WStr&) override { return false; }
    void CloseAll() override {}
  } windows;
  QtViewHooks hooks{settings};
  ViewWindow view{ViewServices{loop, messages, modal, dialogs, chooser, fs, launcher, attachments, addressInfo, windows,
                               hooks},
                  table, settings, list, "/nonexistent/"};
  PaintWatch watch;
  QtViewWindow* shown = nullptr;
};

struct Case {
  std::string name;
  std::size_t bytes;
  ItemPtr item;
  QString peerText;  // the decoded text as the control holds it
  std::vector<double> view, peer;
  double Best(const std::vector<double>& runs) const { return *std::min_element(runs.begin(), runs.end()); }
};

}  // namespace

int main(int argc, char** argv) {
  double smallMb = 1, largeMb = 5;
  int repeat = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--small")) smallMb = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--large")) largeMb = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--repeat")) repeat = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: bench_view_window [--small MB] [--large MB] [--repeat R]\n");
      return 2;
    }
  }
  QApplication app(argc, argv);
  World w;
  std::vector<Case> cases;
  for (double mb : {smallMb, largeMb}) {
    Case c;
    c.bytes = static_cast<std::size_t>(mb * 1024 * 1024);
    char name[32];
    std::snprintf(name, sizeof name, "%.2f MB", mb);
    c.name = name;
    c.item = w.Add(MakeBody(c.bytes));
    const WStr text = BodyText(*c.item, kBodyDecoded).Text.value_or(u"");
    c.peerText = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).replace(u"\r\n"_qs, u"\n"_qs);
    cases.push_back(std::move(c));
  }
  w.list.Show(&w.table[w.account], w.account, BoxKind::Account);

  QMainWindow peerWindow;
  peerWindow.resize(900, 700);
  PaintWatch peerWatch;

  // Each round runs every case on both sides in a new random order, so both
  // sides of a ratio see the same drift of the machine.
  std::mt19937 rng(3);
  bool whole = true;
  for (int round = 0; round < repeat; ++round) {
    std::vector<std::pair<std::size_t, bool>> runs;
    for (std::size_t i = 0; i < cases.size(); ++i) runs.push_back({i, true}), runs.push_back({i, false});
    std::shuffle(runs.begin(), runs.end(), rng);
    for (auto [i, viewSide] : runs) {
      Case& c = cases[i];
      if (viewSide) {
        w.view.CloseWithoutMain();
        for (int pass = 0; pass < 5; ++pass) QCoreApplication::processEvents();
        w.watch.Arm();
        const auto start = std::chrono::steady_clock::now();
        w.list.SelectOnly(w.list.RowOf(c.item.get()));
        w.view.Open(w.list.ShownIndex(), c.item, false);
        if (!w.watch.WaitPainted()) std::fprintf(stderr, "%s: no paint of the view\n", c.name.c_str());
        c.view.push_back(Seconds(std::chrono::steady_clock::now() - start));
        whole = whole && w.shown && w.shown->text()->document()->characterCount() >= c.peerText.size();
      } else {
        auto* edit = new QPlainTextEdit;
        edit->setReadOnly(true);
        edit->setFont(MessageFont(w.settings));
        peerWindow.setCentralWidget(edit);  // the one before goes
        peerWindow.show();
        for (int pass = 0; pass < 5; ++pass) QCoreApplication::processEvents();
        peerWatch.Watch(edit->viewport());
        peerWatch.Arm();
        const auto start = std::chrono::steady_clock::now();
        edit->setPlainText(c.peerText);
        if (!peerWatch.WaitPainted()) std::fprintf(stderr, "%s: no paint of the peer\n", c.name.c_str());
        c.peer.push_back(Seconds(std::chrono::steady_clock::now() - start));
      }
    }
  }
  w.view.CloseWithoutMain();

  std::printf("opening a message in the view window (best of %d), beside a bare QPlainTextEdit given its text\n",
              repeat);
  for (const Case& c : cases)
    std::printf("  %-8s view %8.4f s   peer %8.4f s   view / peer %.2f\n", c.name.c_str(), c.Best(c.view),
                c.Best(c.peer), c.Best(c.view) / c.Best(c.peer));
  const Case& a = cases[0];
  const Case& b = cases[1];
  const double size = static_cast<double>(b.bytes) / static_cast<double>(a.bytes);
  const double viewGrowth = b.Best(b.view) / a.Best(a.view);
  const double peerGrowth = b.Best(b.peer) / a.Best(a.peer);
  std::printf("growth %s -> %s (size x%.1f): view x%.2f, peer x%.2f\n", a.name.c_str(), b.name.c_str(), size,
              viewGrowth, peerGrowth);
  std::printf("view growth / peer growth %.2f (linear: about 1 or below)%s\n", viewGrowth / peerGrowth,
              viewGrowth / peerGrowth <= 1.2 ? "  met" : "  NOT met");
  std::printf("whole text in the control: %s\n", whole ? "yes" : "NO");
  return whole ? 0 : 1;
}
