// The runs over several accounts on the virtual clock: the real driver and
// runs, stand-in protocol routines that write what they did into one
// transcript, the line server as the peer of every session, and the fake
// dial-up backend.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <app/account_runs.h>
#include <app/new_mail_notice.h>
#include <app/timers.h>
#include <net/socket_session.h>
#include <net/tls_plugin.h>
#include <platform/file_system.h>
#include <platform/sim/fake_dial_backend.h>
#include <platform/sim/recording_view_notifier.h>
#include <platform/sim/scripted_ui.h>
#include <platform/sim/sim_clock.h>
#include <platform/sim/sim_event_loop.h>
#include <tests/store/store_test_util.h>
#include <tests/support/line_server.h>
#include <text/utf8.h>

namespace derur {

// One list is shared by reference between the routines, the hooks and the message boxes, so a test
// can compare the order of events across all of them.
struct Transcript {
  std::vector<std::string> lines;
  void add(const std::string& line) { lines.push_back(line); }
};

inline std::string NameOf(const MailBox& box) { return WideToUtf8(box.Name.value_or(u"")); }

// Check and execute: greet, do the account's part, QUIT.
class StandInPop : public LineHandler {
 public:
  StandInPop(Transcript& t, bool execute) : t_(t), execute_(execute) {}
  bool OnLine(SessionLink& link, std::string_view, WStr& error, MailBox& box, bool shown) override {
    if (link.ProtoStep() != 0) return true;
    std::string name = NameOf(box);
    if (refuse.count(name)) {
      t_.add("refused " + name);
      error = u"ﾛｸﾞｲﾝに失敗しました";
      return false;
    }
    if (execute_) {
      t_.add("exec " + name + (link.KeepWholeHeader() ? " (whole header)" : ""));
      for (ItemPtr& item : box.Items)
        if (item && item->Mark == kMarkDelete) item.reset();
      CompactItems(box);
      for (ItemPtr& item : box.Items)
        if (item && item->Mark == kMarkDownload) item->Mark = item->Status = kStateUnopened;
    } else if (link.LoginOnly()) {
      t_.add("login " + name);
    } else {
      t_.add("check " + name);
      for (int i = 0; i < newMail[name]; ++i) {
        auto item = std::make_shared<MailItem>();
        // A receive filter that marks for download.
        item->Mark = markNewMail ? kMarkDownload : kStateHeaderOnly;
        item->Status = newStatus;
        item->New = 1;
        item->Subject = Utf8ToWide(name + " new " + std::to_string(i + 1));
        box.Items.push_back(item);
        if (rows && shown) rows->AppendRow(item, false);
        link.CountNewMail();
        box.GotNewMail = 1;
      }
    }
    if (holdAfterGreeting) {
      link.ProtoStep() = 1;
      link.SendText("NOOP\r\n");
      return true;
    }
    link.SendText("QUIT\r\n");
    link.ProtoStep() = -1;
    return true;
  }
  std::set<std::string> refuse;
  std::map<std::string, int> newMail;
  bool markNewMail = false;
  int newStatus = kStateHeaderOnly;
  // The shown list, when a test has one.
  ListRows* rows = nullptr;
  bool holdAfterGreeting = false;

 private:
  Transcript& t_;
  bool execute_;
};

// Send: the item, and with after-send step 12 the account's other marked
// items, on one connection.
class StandInSend : public SendLineHandler {
 public:
  StandInSend(Transcript& t, MailBoxTable& table) : t_(t), table_(table) {}
  // Keeps a plain pointer to the account for OnLine, so the account must stay in place until the
  // session is over.
  bool Prepare(MailBox& account, ItemPtr item, int afterSendStep, WStr&) override {
    account_ = &account;
    item_ = std::move(item);
    step_ = afterSendStep;
    return true;
  }
  bool OnLine(SessionLink& link, std::string_view, WStr& error, MailBox& sendBox, bool) override {
    if (link.ProtoStep() != 0) return true;
    // Checked before any item is touched, so a held session leaves its items marked and writes
    // nothing to the transcript.
    if (holdAtStep != 0) {
      // The text went out; its reply is what the session waits for.
      link.ProtoStep() = holdAtStep;
      link.SendText("NOOP\r\n");
      return true;
    }
    std::string name = NameOf(*account_);
    std::string subjects;
    for (const ItemPtr& item : sendBox.Items) {
      if (!item || item->Mark != kMarkSend) continue;
      // The item given to Prepare always goes. Others go only with step 12 and only if their
      // account name leads to the same box. With a and b queued for one account, starting with a
      // sends "a,b" at step 12 but just "a" at step 13.
      if (item != item_ && (step_ != 12 || table_.FindMailBoxByName(item->MailBoxName) != table_.FindMailBoxByName(account_->Name)))
        continue;
      std::string subject = WideToUtf8(item->Subject.value_or(u""));
      // Items sent earlier in this loop stay marked as sent, but the transcript gets only the
      // failure line, since the summary below is never reached.
      if (refuse.count(subject)) {
        t_.add("send " + name + " failed: " + subject);
        error = u"送信に失敗しました";
        return false;
      }
      item->Mark = item->Status = kStateSent;
      subjects += (subjects.empty() ? "" : ",") + subject;
    }
    link.SetSendItem(nullptr);
    t_.add("send " + name + ": " + subjects + (step_ == 13 ? " (13)" : ""));
    link.SendText("QUIT\r\n");
    link.ProtoStep() = -1;
    return true;
  }
  std::set<std::string> refuse;
  int holdAtStep = 0;

 private:
  Transcript& t_;
  MailBoxTable& table_;
  MailBox* account_ = nullptr;
  ItemPtr item_;
  int step_ = 0;
};

class TranscriptHooks : public SessionHooks {
 public:
  explicit TranscriptHooks(Transcript& t) : t_(t) {}
  void ShowNewMailNotice(int count) override {
    t_.add("notice " + std::to_string(count));
    if (notice) notice->RunEnded(count);
  }
  void ResortShownList() override {}
  void RefreshListCounts() override {}
  bool MainWindowActive() override { return active; }
  bool NewMailNoticeShowing() override { return notice && notice->Showing(); }
  void RefreshViewWindow() override {}
  void ShowBoxSelecting(int box, int item) override {
    t_.add("select " + std::to_string(box) + " " + std::to_string(item));
  }
  // The notice the end of a run goes to, when a test has one.
  NewMailNotice* notice = nullptr;
  bool active = true;

 private:
  Transcript& t_;
};

// Boxes go into the transcript as "box CAPTION: TEXT" and take their
// scripted or default answer.
class TranscriptMessages : public MessageBoxService {
 public:
  explicit TranscriptMessages(Transcript& t) : t_(t) {}
  MessageAnswer show(const MessageRequest& request) override {
    // Written before the scripted answer is fetched, so the box appears in the transcript ahead of
    // anything the answer sets off.
    t_.add("box " + WideToUtf8(request.caption) + ": " + WideToUtf8(request.text));
    return script.show(request);
  }
  ScriptedMessageBox script;

 private:
  Transcript& t_;
};

// Builds the whole set-up for one test. Tests create accounts with Account, fill them with Item or
// Queue, start something on driver or runs, wait with RunToIdle and then compare lines().
struct RunWorld {
  RunWorld() {
    // Ties the clock to the loop, so both tell the same virtual time.
    clock.follow(&loop);
    table[kSendBox].Name = u"[送信箱]";
    settings.TimeoutInterval = 1;
    // Dial-up is switched off by default; a test that wants it sets these options itself, and the
    // fake backend is already connected to runs.
    settings.RasCon = 0;
    settings.RasCheckEndDisCon = 0;
    settings.RasEndDisCon = 0;
    // Made in the constructor body because the driver is given many of the members below, all of
    // which exist by now.
    driver = std::make_unique<SessionDriver>(
        SessionDriverServices{loop, messages, password, view, modal, fs, clock, hooks, socket}, table, settings,
        dir.path());
    driver->SetHandlers(SessionHandlers{&check, &exec, &send});
    runs = std::make_unique<AccountRuns>(AccountRunsServices{loop, messages, modal, view, hooks}, *driver, table,
                                         settings, &dial);
  }
  ~RunWorld() {
    // runs works on the driver it was given, so it must be gone before the driver is.
    runs.reset();
    driver.reset();
  }

  // An account whose sessions all go to the line server.
  int Account(const std::string& name) {
    int i = table.CreateMailBox();
    MailBox& b = table[i];
    b.Name = Utf8ToWide(name);
    b.Server = b.SmtpServer = u"127.0.0.1";
    // Checking and sending both end up at the same line server; the routine in use decides what is
    // said.
    b.Port = b.SmtpPort = server.port();
    b.User = u"alice";
    b.Pass = u"secret";
    return i;
  }
  ItemPtr Item(int box, int mark) {
    auto item = std::make_shared<MailItem>();
    item->Mark = item->Status = mark;
    table[box].Items.push_back(item);
    return item;
  }
  // The item is tied to its account by name alone, so the name must be one already passed to
  // Account for the send routine to find it.
  ItemPtr Queue(const std::string& account, const std::string& subject) {
    ItemPtr item = Item(kSendBox, kMarkSend);
    item->MailBoxName = Utf8ToWide(account);
    item->Subject = Utf8ToWide(subject);
    item->To = u"bob@example.test";
    return item;
  }
  // No session, no run, no run timer, nothing left of a session's end.
  bool Idle() const {
    // Between two accounts of a run there is no session for a moment, so the absence of one does
    // not prove that the run is over; CycleActive covers that gap.
    if (driver->SessionExists() || driver->CycleActive) return false;
    for (TimerId id : {TIMER_SOCKET, TIMER_SENDCYCLE, TIMER_SENDNOW, TIMER_CHECKCYCLE, TIMER_EXECCYCLE})
      if (loop.timerRunning(kMainWindow, id)) return false;
    return true;
  }
  // True only if the condition was met; if the loop stops for another reason the result is false,
  // so callers should assert it. Real descriptors are served because the line server talks over
  // real sockets.
  bool RunUntil(const std::function<bool()>& pred) {
    return loop.runWithRealDescriptors(pred, 100000, 1000) == LoopResult::Done;
  }
  bool RunToIdle() {
    return RunUntil([&] { return Idle(); });
  }
  const std::vector<std::string>& lines() const { return transcript.lines; }

  // The order of these members matters: transcript comes before the objects that write to it,
  // plugin before socket, loop before dial, and driver and runs last, since they use nearly
  // everything above.
  test::LineServer server;
  SimEventLoop loop;
  SimClock clock;
  Transcript transcript;
  TranscriptMessages messages{transcript};
  ScriptedPasswordPrompt password;
  RecordingViewNotifier view;
  ModalCounter modal;
  PosixFileSystem fs;
  TranscriptHooks hooks{transcript};
  TlsPlugin plugin;
  SocketSession socket{plugin, {}};
  MailBoxTable table;
  AppSettings settings;
  test::ScratchDir dir;
  StandInPop check{transcript, false};
  StandInPop exec{transcript, true};
  StandInSend send{transcript, table};
  FakeDialBackend dial{loop};
  std::unique_ptr<SessionDriver> driver;
  std::unique_ptr<AccountRuns> runs;
};

}  // namespace derur
