/*
 * Drives sequences of mail sessions from short timer ticks of the main window. A starter sets the
 * run fields in the session driver and sets a timer; a tick returns while a session exists, and
 * otherwise starts the next session or moves CyclePos on. Runs share one CyclePos, WaitTicks and
 * CycleActive, so the commands that start one test Busy() first. Dial-ups and questions can let
 * other events in, so code after them checks again that the run still stands.
 */
#include <app/account_runs.h>

#include <algorithm>
#include <climits>

#include <app/timers.h>

namespace derur {

namespace {

// PopBeforeSmtpTicks divides by the same 100, so both must change together or the wait before SMTP
// changes its length.
constexpr std::int64_t kCycleMs = 100;
const char16_t kDeleteQuestion[] = u"ｻｰﾊﾞから削除されるﾒｰﾙがありますが実行しますか？";
const char16_t kNoMarks[] = u"ﾏｰｸされたﾒｰﾙがありません";

bool HasMark(const MailBox& box, int mark) { return HasItemWithMark(box, mark); }
bool HasDownloadOrDelete(const MailBox& box) { return HasMark(box, kMarkDownload) || HasMark(box, kMarkDelete); }

}  // namespace

AccountRuns::AccountRuns(AccountRunsServices services, SessionDriver& driver, MailBoxTable& table,
                         AppSettings& settings, DialBackend* dialBackend)
    : s_(services),
      driver_(driver),
      table_(table),
      settings_(settings),
      dial_(services.loop, dialBackend, settings, table, *this, kMainWindow, TIMER_RASWAIT) {
  driver_.SetRuns(this);
}

AccountRuns::~AccountRuns() {
  // The timer callbacks hold this object's address, so no timer may outlive it.
  for (TimerId id : kRunTimers) s_.loop.killTimer(kMainWindow, id);
  s_.loop.killTimer(kMainWindow, TIMER_AUTOCHECK);
  driver_.SetRuns(nullptr);
}

MessageAnswer AccountRuns::Ask(const WStr& caption, const WStr& text, MessageButtons buttons) {
  // Every question holds the modal scope, so no automatic check starts under it.
  ModalCounter::Scope open(s_.modal);
  MessageAnswer fallback = buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
  return s_.messages.show(MessageRequest{caption, text, MessageIcon::Warning, buttons, fallback});
}

bool AccountRuns::SendMarksFor(int account) const {
  return NextSendItemOfBox(table_, table_[kSendBox], -1, account) >= 0;
}

bool AccountRuns::SendMarks() const { return NextSendItem(table_, table_[kSendBox], -1) >= 0; }

// Whole ticks, rounded down: 1250 gives 12, 99 gives 0, and a negative setting counts as 0, which
// means no wait.
int AccountRuns::PopBeforeSmtpTicks() const { return std::max(settings_.PopBeforeSmtpWait, 0) / 100; }

void AccountRuns::ClearNewMailFlags() {
  if (s_.hooks.NewMailNoticeShowing()) return;
  for (int i = kFirstAccount; i < table_.BoxCount(); ++i) table_[i].GotNewMail = 0;
}

// One Yes covers the remaining accounts too: the loop breaks at the first confirmed box, with work
// already true. A No shows that box and returns false, so the caller starts nothing.
bool AccountRuns::MarksSurvey(bool ask, bool tell) {
  bool work = false;
  for (int i = kFirstAccount; i < table_.BoxCount(); ++i) {
    const MailBox& box = table_[i];
    if (box.CyclicFlag == 1) continue;
    bool deletes = HasMark(box, kMarkDelete);
    if (deletes || HasMark(box, kMarkDownload)) work = true;
    if (!ask || !deletes) continue;
    if (Ask(box.Name.value_or(WStr()), kDeleteQuestion, MessageButtons::YesNo) == MessageAnswer::Yes) break;
    // The table may have changed while the question was open.
    if (i < table_.BoxCount()) s_.hooks.ShowBoxSelecting(i, NextMarkedForDelete(table_[i], -1));
    return false;
  }
  if (SendMarks()) work = true;
  if (!work && tell) Ask(u"巡回実行", kNoMarks, MessageButtons::Ok);
  return work;
}

void AccountRuns::StartCycleTimer(TimerId id, void (AccountRuns::*tick)()) {
  s_.loop.setTimer(kMainWindow, id, kCycleMs, [this, tick] { (this->*tick)(); });
}

void AccountRuns::SetRunFields(bool autoRun, bool inCycle, bool execRun, bool keepHeader) {
  driver_.AutoRun = autoRun;
  driver_.InCycle = inCycle;
  driver_.ExecRun = execRun;
  driver_.KeepHeader = keepHeader;
}

// The check tick raises CyclePos before using it, so from 1 the first box it looks at is 2.
void AccountRuns::BeginCycle(TimerId id, void (AccountRuns::*tick)()) {
  driver_.CyclePos = 1;
  driver_.RecheckDone = false;
  driver_.WaitTicks = 0;
  driver_.CycleActive = true;
  StartCycleTimer(id, tick);
}

void AccountRuns::ExecutionCounts() {
  driver_.NewMailCount = -1;
  // The re-check after the execution reports its new mail.
  if (settings_.CheckAfterUpdate == 1) {
    driver_.NewMailCount = 0;
    ClearNewMailFlags();
  }
}

bool AccountRuns::DialOrEnd(int account) {
  bool gaveUp = false;
  if (DialForStep(account, &gaveUp)) return true;
  // After a stop or the exit the clean-up is already done, so the session is ended here only for a
  // refused line.
  if (!gaveUp) {
    driver_.EndSession(account);
    s_.view.refreshMenus();
  }
  return false;
}

void AccountRuns::PopBeforeSmtpCheck(int account) {
  if (settings_.PopBeforeSmtpIsLoginOnly == 0 && driver_.NewMailCount == -1) driver_.NewMailCount = 0;
  driver_.StartCheck(account, settings_.PopBeforeSmtpIsLoginOnly == 1);
  // Set after the start, yet not used up during the session: Pausing counts down only once no
  // session exists, so the wait follows the login.
  driver_.WaitTicks = PopBeforeSmtpTicks();
}

bool AccountRuns::DialUp(int account) {
  if (settings_.EnableLAN == 1) return true;
  std::uint64_t epoch = driver_.BeginSetUp();
  s_.view.refreshMenus();
  bool up = dial_.Ensure(account);
  driver_.EndSetUp(epoch);
  s_.view.refreshMenus();
  return up;
}

// False has two meanings, told apart by gaveUp: the line was refused, or the epoch changed or a
// quit was requested while DialUp ran. In the second case even a line that came up does not count.
bool AccountRuns::DialForStep(int account, bool* gaveUp) {
  if (gaveUp != nullptr) *gaveUp = false;
  if (settings_.RasCon != 1) return true;
  std::uint64_t epoch = driver_.epoch();
  bool up = DialUp(account);
  // A stop or the exit during the wait: their work is done, nothing starts.
  bool ended = driver_.epoch() != epoch || s_.loop.quitRequested();
  if (gaveUp != nullptr) *gaveUp = ended;
  return up && !ended;
}

// With WaitTicks at 3 and no session, three ticks return true and the fourth returns false, so the
// wait is about 300 ms.
bool AccountRuns::Pausing() {
  if (driver_.SessionExists()) return true;
  if (driver_.WaitTicks <= 0) return false;
  --driver_.WaitTicks;
  return true;
}

// The search starts from the beginning at each call, so the ticks can repeat it until the account
// has no marked item left.
bool AccountRuns::SendNextOf(int account) {
  if (!IsAccount(account)) return false;
  int slot = NextSendItemOfBox(table_, table_[kSendBox], -1, account);
  if (slot < 0) return false;
  // 12: the session sends all of the account's marked items.
  driver_.StartSend(table_[kSendBox].Items[static_cast<std::size_t>(slot)], 12);
  return true;
}

void AccountRuns::FinishRun() {
  driver_.EndOfRun();
  s_.hooks.ShowNewMailNotice(driver_.NewMailCount);
  // Cleared last, so the end of run and the notice can still read it.
  driver_.AutoRun = false;
}

void AccountRuns::CheckShown() {
  int box = driver_.ShownBox;
  if (Busy() || !IsAccount(box)) return;
  // Before the dial-up: it asks whether the run is automatic.
  SetRunFields(false, false, false, false);
  if (!DialForStep(box)) return;
  driver_.NewMailCount = 0;
  ClearNewMailFlags();
  driver_.StartCheck(box, false);
}

void AccountRuns::CheckAll() {
  if (Busy() || s_.modal.open()) return;
  SetRunFields(false, true, false, false);
  driver_.NewMailCount = 0;
  ClearNewMailFlags();
  BeginCycle(TIMER_CHECKCYCLE, &AccountRuns::CheckCycleTick);
  // The first tick runs at once instead of after 100 ms. The timer is set before it, so a tick
  // that ends the run has it to kill.
  CheckCycleTick();
}

void AccountRuns::CheckCycleTick() {
  if (driver_.SessionExists()) return;
  int pos = ++driver_.CyclePos;
  if (pos >= table_.BoxCount()) {
    s_.loop.killTimer(kMainWindow, TIMER_CHECKCYCLE);
    // Must come before AfterCheckExecution, which returns false while Busy() is true. If that
    // starts an execution run, the end of the run is left to it.
    driver_.CycleActive = false;
    if (settings_.CheckEndExec == 1 && AfterCheckExecution(-1, driver_.NewMailCount, true)) return;
    FinishRun();
    return;
  }
  if (table_[pos].CyclicFlag == 1 || !DialOrEnd(pos)) return;
  driver_.StartCheck(pos, false);
}

void AccountRuns::ExecuteShown(bool keepHeader) {
  int box = driver_.ShownBox;
  if (Busy() || box < kSendBox || box >= table_.BoxCount()) return;
  const MailBox& b = table_[box];
  bool marks = box == kSendBox ? SendMarks() : HasDownloadOrDelete(b) || HasMark(b, kMarkSend);
  if (!marks) {
    Ask(u"実行", kNoMarks, MessageButtons::Ok);
    return;
  }
  if (HasMark(b, kMarkDelete) && Ask(u"実行", kDeleteQuestion, MessageButtons::YesNo) != MessageAnswer::Yes) return;
  // The program must still be idle after the question, and the box there.
  if (Busy() || box >= table_.BoxCount()) return;
  SetRunFields(false, false, true, keepHeader);
  if (box >= kFirstAccount && !DialForStep(box)) return;
  ExecutionCounts();
  driver_.StartExecute(box);
}

void AccountRuns::ExecuteAll(bool keepHeader) {
  if (Busy()) return;
  if (!MarksSurvey(true, true) || Busy()) return;
  SetRunFields(false, true, true, keepHeader);
  ExecutionCounts();
  BeginCycle(TIMER_EXECCYCLE, &AccountRuns::ExecCycleTick);
  ExecCycleTick();
}

// One tick does one thing for the account at CyclePos: send its marked items, else check it again
// once, else move on and execute the next account. So an account is executed on arrival, then sent
// for, then re-checked. With four boxes and CyclePos at 3, the increment gives 4 and the run ends.
void AccountRuns::ExecCycleTick() {
  if (Pausing()) return;
  int pos = driver_.CyclePos;
  if (IsAccount(pos) && table_[pos].CyclicFlag == 0) {
    if (SendNextOf(pos)) return;
    if (settings_.CheckAfterUpdate == 1 && !driver_.RecheckDone) {
      // Set before the check, so that the next idle tick at this position moves on instead of
      // checking again.
      driver_.RecheckDone = true;
      driver_.StartCheck(pos, false);
      return;
    }
  }
  driver_.RecheckDone = false;
  pos = ++driver_.CyclePos;
  if (pos >= table_.BoxCount()) {
    s_.loop.killTimer(kMainWindow, TIMER_EXECCYCLE);
    // Items of excluded or unknown accounts are left to the send run.
    if (SendMarks() && driver_.StartExecute(kSendBox) == 1) return;
    driver_.CycleActive = false;
    FinishRun();
    return;
  }
  const MailBox& box = table_[pos];
  if (box.CyclicFlag == 1) return;
  bool popBeforeSmtp = box.PopBeforeSmtp != 0 && SendMarksFor(pos);
  // The login before SMTP needs the connection as much as an execution.
  bool needsLine = HasDownloadOrDelete(box) || settings_.CheckAfterUpdate == 1 || popBeforeSmtp;
  if (needsLine && !DialOrEnd(pos)) return;
  std::uint64_t epoch = driver_.epoch();
  bool started = driver_.StartExecute(pos) == 1;
  // A shown error, a stop or the exit ended the run meanwhile.
  if (driver_.epoch() != epoch || !driver_.InCycle || s_.loop.quitRequested()) return;
  if (IsAccount(pos) && popBeforeSmtp) {
    // The execution's own session serves as the login.
    if (started) driver_.WaitTicks = PopBeforeSmtpTicks();
    else PopBeforeSmtpCheck(pos);
  }
}

// BeginCycle overwrites the run position, so the caller must be done with it. AutoRun, ExecRun and
// NewMailCount keep their values.
bool AccountRuns::StartSendRun() {
  if (!SendMarks()) return false;
  driver_.InCycle = true;
  driver_.KeepHeader = false;
  BeginCycle(TIMER_SENDCYCLE, &AccountRuns::SendCycleTick);
  return true;
}

// Arriving at an account and sending for it take separate ticks. Without PopBeforeSmtp the arrival
// tick just returns and the next one finds the items through SendNextOf. With it, the login and
// the wait come in between.
void AccountRuns::SendCycleTick() {
  if (Pausing()) return;
  if (SendNextOf(driver_.CyclePos)) return;
  int pos = ++driver_.CyclePos;
  if (pos >= table_.BoxCount()) {
    s_.loop.killTimer(kMainWindow, TIMER_SENDCYCLE);
    driver_.CycleActive = false;
    FinishRun();
    return;
  }
  if (table_[pos].PopBeforeSmtp == 0 || !SendMarksFor(pos) || !DialOrEnd(pos)) return;
  PopBeforeSmtpCheck(pos);
}

bool AccountRuns::SendNow(ItemPtr item) {
  if (!item) return false;
  if (Busy()) {
    // Kept for the next send, and said so: never dropped in silence.
    item->Mark = kMarkSend;
    s_.view.setStatus(1, u"他の送受信を行っている時は送信できません");
    if (driver_.ShownBox == kSendBox) s_.view.listRowsChanged(kSendBox, -1);
    return false;
  }
  // From here Busy() is true, so no other run can start during the dial-up below.
  sendNowItem_ = item;
  driver_.NewMailCount = -1;
  driver_.WaitTicks = 0;
  int account = table_.FindMailBoxByName(item->MailBoxName);
  driver_.CyclePos = IsAccount(account) ? account : -1;
  if (IsAccount(account) && table_[account].PopBeforeSmtp != 0) {
    driver_.AutoRun = false;
    if (!DialOrEnd(account)) {
      sendNowItem_.reset();
      return false;
    }
    driver_.InCycle = true;
    driver_.CycleActive = true;
    if (settings_.PopBeforeSmtpIsLoginOnly != 1) driver_.NewMailCount = 0;
    // First, so that a shown error of the login stops it with the run.
    StartCycleTimer(TIMER_SENDNOW, &AccountRuns::SendNowTick);
    driver_.StartCheck(account, settings_.PopBeforeSmtpIsLoginOnly == 1);
    driver_.WaitTicks = PopBeforeSmtpTicks();
    // A login that failed at once may have stopped this timer, and then no tick is left to send
    // the item.
    return s_.loop.timerRunning(kMainWindow, TIMER_SENDNOW);
  }
  // CycleActive is not set on this path; sendNowItem_ alone keeps Busy() true until the tick.
  StartCycleTimer(TIMER_SENDNOW, &AccountRuns::SendNowTick);
  return true;
}

// The item must already carry kMarkSend: SendNow sets the mark only when it turns the item away,
// and an unmarked item is dropped here.
void AccountRuns::SendNowTick() {
  if (Pausing()) return;
  s_.loop.killTimer(kMainWindow, TIMER_SENDNOW);
  SetRunFields(false, false, true, false);
  driver_.CycleActive = false;
  ItemPtr item = std::move(sendNowItem_);
  sendNowItem_.reset();
  // Removed from SendBox, or sent or unmarked meanwhile: nothing to send.
  if (item && item->Mark == kMarkSend && ItemIsInBox(table_[kSendBox], item.get())) driver_.StartSend(item, 13);
}

// Calls DialUp directly, so RasCon is not asked; EnableLAN still skips the dialling.
void AccountRuns::ConnectShown() {
  if (Busy() || !IsAccount(driver_.ShownBox)) return;
  driver_.AutoRun = false;
  DialUp(driver_.ShownBox);
}

void AccountRuns::ToggleLan() {
  settings_.EnableLAN = settings_.EnableLAN == 1 ? 0 : 1;
  s_.view.refreshMenus();
}

// Switching on again keeps the minutes already counted; switching off clears them.
void AccountRuns::RestartAutoCheck() {
  if (settings_.AutoCheck == 1) {
    s_.loop.setTimer(kMainWindow, TIMER_AUTOCHECK, 60000, [this] { AutoCheckTick(); });
  } else {
    s_.loop.killTimer(kMainWindow, TIMER_AUTOCHECK);
    minutes_ = 0;
  }
}

void AccountRuns::AutoCheckTick() {
  if (settings_.AutoCheck == 0) {
    s_.loop.killTimer(kMainWindow, TIMER_AUTOCHECK);
    minutes_ = 0;
    return;
  }
  // With AutoCheckTime 5 the fifth tick starts the check; 1 or less starts one at each tick.
  if (++minutes_ < settings_.AutoCheckTime) return;
  // Cleared before the busy test: a check that falls due during a run or a question is dropped,
  // and the next comes a full interval later.
  minutes_ = 0;
  if (Busy() || s_.modal.open()) return;
  SetRunFields(true, true, false, false);
  driver_.NewMailCount = 0;
  ClearNewMailFlags();
  BeginCycle(TIMER_CHECKCYCLE, &AccountRuns::CheckCycleTick);
}

bool AccountRuns::StartAfterCheckExecution(int box) {
  return AfterCheckExecution(box, driver_.NewMailCount, false);
}

// A count of -1 means there is no check result to act on, so nothing starts. The delete question
// is asked only when CheckEndExecNoDelMsg is 1; otherwise delete marks are carried out unasked.
bool AccountRuns::AfterCheckExecution(int box, int newMail, bool whole) {
  if (newMail == -1 || Busy()) return false;
  if (whole) {
    if (!MarksSurvey(settings_.CheckEndExecNoDelMsg == 1, false) || Busy()) return false;
    // ExecutionCounts is not called here, so the check's new-mail count is not reset before the
    // execution run.
    SetRunFields(false, true, false, false);
    BeginCycle(TIMER_EXECCYCLE, &AccountRuns::ExecCycleTick);
    return true;
  }
  if (!IsAccount(box)) return false;
  const MailBox& b = table_[box];
  if (!HasDownloadOrDelete(b) && !HasMark(b, kMarkSend)) return false;
  if (settings_.CheckEndExecNoDelMsg == 1 && HasMark(b, kMarkDelete) &&
      Ask(u"実行", kDeleteQuestion, MessageButtons::YesNo) != MessageAnswer::Yes)
    return false;
  if (Busy() || !IsAccount(box)) return false;
  SetRunFields(false, false, false, false);
  return driver_.StartExecute(box) == 1;
}

void AccountRuns::StopRunTimers() {
  for (TimerId id : kRunTimers) s_.loop.killTimer(kMainWindow, id);
  // Otherwise Busy() would stay true with no timer left to send the item.
  sendNowItem_.reset();
  dial_.StopWaitTimer();
}

// The run fields are cleared before HangUp and StopSession, so whatever these two call finds no
// cycle marked as active.
void AccountRuns::Stop() {
  for (TimerId id : kRunTimers) s_.loop.killTimer(kMainWindow, id);
  for (TimerId id : {TIMER_TIMEOUT, TIMER_RASWAIT}) s_.loop.killTimer(kMainWindow, id);
  driver_.CycleActive = false;
  driver_.InCycle = false;
  driver_.AutoRun = false;
  driver_.ExecRun = false;
  driver_.KeepHeader = false;
  driver_.NewMailCount = -1;
  sendNowItem_.reset();
  if (dial_.Waiting() || (!driver_.SessionExists() && settings_.RasCheckEndDisCon == 1)) dial_.HangUp();
  driver_.StopSession();
}

// With CyclePos 4, removing 3 leaves the run on the same account, now at 3. Removing 4 itself also
// gives 3, and the next increment reaches the account that moved into 4; RecheckDone keeps account
// 3 from being checked a second time.
void AccountRuns::AccountRemoved(int index) {
  if (driver_.CyclePos >= index && driver_.CyclePos > kSendBox) {
    // The run goes on with the account after the removed one.
    if (driver_.CyclePos == index) driver_.RecheckDone = true;
    --driver_.CyclePos;
  }
  driver_.AccountRemoved(index);
}

// With CyclePos 2, swapping 2 and 3 sets it to 1, so the next increment reaches the account that
// came from 3. With CyclePos on the higher index it stays, as the lower one was already passed.
void AccountRuns::AccountsSwapped(int a, int b) {
  int low = std::min(a, b);
  if (driver_.CyclePos == low && driver_.CyclePos > kSendBox) {
    // The run's account moved past one it has not reached: back up, so
    // that one is not skipped (the moved account comes again).
    driver_.CyclePos = low - 1;
    driver_.RecheckDone = true;
  }
  driver_.AccountsSwapped(a, b);
}

}  // namespace derur
