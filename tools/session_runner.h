// The real session driver for the command line: a headless Qt loop, the
// terminal password prompt, progress and errors on stderr. SIGINT and
// SIGTERM end a running session as the exit does (RSET, QUIT).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <app/account_runs.h>
#include <app/session_driver.h>
#include <tools/tool_program.h>

namespace derur {

class SessionRunner {
 public:
  explicit SessionRunner(ToolProgram& program);
  ~SessionRunner();

  // Calls start, then runs the loop until every session and run it led to
  // is over. False, with the reason on stderr, when start gave up without
  // a word (a cancelled password prompt) or a signal ended the run.
  bool Run(const std::function<int()>& start);

  SessionDriver& driver();
  AccountRuns& runs();
  bool interrupted() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> p_;
};

// The account named (case folded as the program does), or the account at
// that position counted from 0; -1 with the error on stderr.
int FindAccountArgument(const MailBoxTable& table, const std::string& argument);

}  // namespace derur
