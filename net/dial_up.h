// Makes sure the dial-up entry an account needs is connected before its
// session: finds a connection that is up, hangs up and waits before
// switching entries, dials with the entry's stored credentials, follows the
// progress in the status bar, and hangs up on request. Waits run nested
// loops, so the program stays responsive and the user can stop them.
#pragma once

#include <cstdint>
#include <vector>

#include <platform/dial_backend.h>
#include <platform/event_loop.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>

namespace derur {

// What the connection asks of the program around it.
class DialUpHost {
 public:
  virtual ~DialUpHost() = default;
  // The run in progress is the automatic check.
  virtual bool AutomaticRun() const = 0;
  // Status-bar part 1.
  virtual void SetDialStatus(const WStr& text) = 0;
  // The shared error box.
  virtual void ShowDialError(const WStr& text) = 0;
};

class DialUpConnection {
 public:
  // Without a backend the dial-up functions count as missing: nothing is
  // ever dialled. waitTimer is the pause between hanging up and redialling.
  DialUpConnection(EventLoop& loop, DialBackend* backend, const AppSettings& settings, const MailBoxTable& table,
                   DialUpHost& host, WindowId window, TimerId waitTimer);
  ~DialUpConnection();
  DialUpConnection(const DialUpConnection&) = delete;
  DialUpConnection& operator=(const DialUpConnection&) = delete;

  bool available() const { return backend_ != nullptr; }
  // True when the account's session may go on.
  bool Ensure(int account);
  // Some connection is up (also when connections cannot be listed).
  bool ConnectionUp();
  // Hangs up the program's own connection, if any, and ends a wait.
  void HangUp();
  bool Waiting() const { return dialWait_; }
  // The pause timer was stopped from outside: its wait ends as stopped.
  void StopWaitTimer();
  // The entry names the device offers, at most 100.
  std::vector<WStr> Entries();

  bool HasOwnConnection() const { return own_ != 0; }
  int ConnectedEntry() const { return connectedIndex_; }

 private:
  void OnEvent(int state, int error);
  // The text of an error code; fetching it hangs the connection up.
  WStr ErrorText(int code);
  void ReportError(const WStr& text);
  // Nested wait until the wait event; false when a stop or quit ended it.
  bool Wait();
  void SignalWait();

  EventLoop& loop_;
  DialBackend* backend_;
  const AppSettings& settings_;
  const MailBoxTable& table_;
  DialUpHost& host_;
  WindowId window_;
  TimerId waitTimer_;
  DialHandle own_ = 0;
  int connectedIndex_ = -1;
  bool connected_ = false;
  bool dialWait_ = false;
  bool eventOpen_ = false;
  bool eventSignalled_ = false;
};

}  // namespace derur
