// What a protocol routine (POP3 check, POP3 execute, SMTP) sees of its
// session, and the routine itself as the driver calls it. The protocols
// know the driver only through these.
#pragma once

#include <memory>
#include <string_view>

#include <platform/ui_services.h>
#include <text/strings.h>

namespace derur {

struct MailBox;
struct MailItem;

class SessionLink {
 public:
  virtual ~SessionLink() = default;
  // 0 when sent, -1 on failure.
  virtual int SendText(std::string_view text) = 0;
  virtual int SendWide(const WStr& text) = 0;
  // Status bar and log; secrets must already be masked.
  virtual void Progress(const WStr& text) = 0;
  // A server line, converted from the system code page.
  virtual void ProgressLine(std::string_view line) = 0;
  // Starts TLS after a positive STLS or STARTTLS reply.
  virtual bool UpgradeToSecure(std::string_view reply, WStr& error) = 0;
  // The protocol step; -1 = QUIT sent, a close is the normal end.
  virtual int& ProtoStep() = 0;
  // The text typed at the password prompt of this session (may be empty).
  virtual const WStr& PromptedPassword() const = 0;
  virtual bool SocLog() const = 0;
  virtual bool LoginOnly() const = 0;
  // The connection is encrypted (implicit TLS, or after STLS or STARTTLS).
  // A link that cannot tell counts as plaintext, where secrets are held back.
  virtual bool Secure() const { return false; }

  // What the routines report to the program around the session. The
  // defaults do nothing, for sessions without a window.
  // Shift was held when the run started: downloaded bodies keep their header.
  virtual bool KeepWholeHeader() const { return false; }
  // One new message was added by a check.
  virtual void CountNewMail() {}
  // Items were added to the shown list: re-sort it when the session ends.
  virtual void SetResortPending() {}
  // The new-mail picture of the tray icon or the new-mail notice is showing.
  virtual bool NewMailShowing() const { return false; }
  // Status-bar part 1 only, not the log (byte counts while receiving).
  virtual void SetStatus(const WStr&) {}
  virtual void RefreshListCounts() {}
  virtual void SetWaitCursor(bool) {}
  // An open view window shows its item again (its body may have arrived).
  virtual void RefreshViewWindow() {}
  // The item the session is sending now; null once it was sent, so that a
  // later failure never marks it as failed.
  virtual void SetSendItem(std::shared_ptr<MailItem>) {}
  // The messages and bytes of the session so far; called as they change,
  // down to every line, so the receiver decides what is worth showing.
  virtual void ReportTransfer(const TransferProgress&) {}
};

class LineHandler {
 public:
  virtual ~LineHandler() = default;
  // A session with this handler starts: forget the previous one.
  virtual void Begin() {}
  // One received line without CR LF. false stops the session; the error
  // text, when not empty, is shown.
  virtual bool OnLine(SessionLink& link, std::string_view line, WStr& error, MailBox& box, bool shown) = 0;
};

// The send routine gets its item (which has recipients) before the
// connection is made.
class SendLineHandler : public LineHandler {
 public:
  // false with the error text when the item cannot be sent.
  virtual bool Prepare(MailBox& account, std::shared_ptr<MailItem> item, int afterSendStep, WStr& error) = 0;
};

}  // namespace derur
