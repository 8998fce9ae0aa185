// What a protocol routine (POP3 check, POP3 execute, SMTP) sees of its
// session, and the routine itself as the driver calls it.
#pragma once

#include <string_view>

#include <text/strings.h>

namespace derur {

struct MailBox;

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

}  // namespace derur
