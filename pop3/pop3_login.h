// The first steps of every POP3 session: the greeting, STLS, then APOP or
// USER and PASS.
#pragma once

#include <string>
#include <string_view>

#include <net/session_link.h>
#include <store/mail_box.h>

namespace derur {

// Protocol steps of the login, and its results besides the next step.
constexpr int kPop3WaitGreeting = 0;
constexpr int kPop3StlsSent = 1;
constexpr int kPop3UserSent = 2;
constexpr int kPop3PassSent = 3;
constexpr int kPop3LoggedIn = 4;
constexpr int kPop3Failed = -2;

// What one POP3 session keeps between lines.
struct Pop3SessionState {
  bool fullDownload = false;  // RETR instead of TOP
  bool noUidl = false;
  bool stlsDone = false;
  std::string greeting;       // the APOP timestamp comes from here, also after STLS
  WStr password;              // chosen when the greeting is answered
};

// "+OK" in any case, at least three characters.
bool IsPositiveReply(std::string_view line);

// Handles one line while the protocol step is 0 to 3; returns the next step,
// kPop3LoggedIn, or kPop3Failed with the error text (the caller sends QUIT).
int Pop3Login(SessionLink& link, std::string_view line, WStr& error, MailBox& box, Pop3SessionState& state);

// "APOP user digest\r\n" for the timestamp of the greeting, or empty when the
// greeting has no well-formed timestamp.
std::string BuildApopCommand(std::string_view greeting, const WStr& user, const WStr& password);

}  // namespace derur
