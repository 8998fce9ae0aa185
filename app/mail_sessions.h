// The mail sessions put together once, for the window and for derur-tool:
// the secure-transport plug-in, the socket session, the three protocol
// routines, the session driver and the runs over the accounts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <app/account_runs.h>
#include <app/session_driver.h>
#include <mime/date_format.h>
#include <store/list_rows.h>

namespace derur {

struct MailSessionsServices {
  EventLoop& loop;
  MessageBoxService& messages;
  PasswordPrompt& password;
  ViewNotifier& view;
  ModalCounter& modal;
  FileSystem& fs;
  const Clock& clock;
  SessionHooks& hooks;
  ListRows& rows;
  // Null: nothing is ever dialled.
  DialBackend* dial;
};

class MailSessions {
 public:
  // pluginCandidates: where the secure-transport plug-in may be, in order.
  MailSessions(MailSessionsServices services, MailBoxTable& table, AppSettings& settings, const std::string& programDir,
               const std::string& dataDir, std::vector<std::string> pluginCandidates);
  ~MailSessions();
  MailSessions(const MailSessions&) = delete;
  MailSessions& operator=(const MailSessions&) = delete;

  SessionDriver& driver();
  AccountRuns& runs();

 private:
  struct Parts;
  std::unique_ptr<Parts> p_;
};

}  // namespace derur
