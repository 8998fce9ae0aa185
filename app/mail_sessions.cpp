/*
 * Builds the objects behind a mail session and wires them by reference, so that the three
 * handlers, the driver and the account runs share one table and one settings object. Callers reach
 * the result through driver() and runs(). The services, the table and the settings are held by
 * reference, so they must outlive the MailSessions object.
 */
#include <app/mail_sessions.h>

#include <net/socket_session.h>
#include <net/tls_plugin.h>
#include <pop3/pop3_check.h>
#include <pop3/pop3_exec.h>
#include <settings/date_settings.h>
#include <smtp/smtp_handler.h>

namespace derur {

// Members are constructed in the order declared, and several take references to earlier ones:
// dates to dateSettings, socket to plugin, driver to socket, runs to driver. Destruction goes the
// other way, which the driver's destructor needs because it still closes the socket.
struct MailSessions::Parts {
  Parts(MailSessionsServices s, MailBoxTable& table, AppSettings& settings, const std::string& programDir,
        const std::string& dataDir, std::vector<std::string> pluginCandidates)
      : dateSettings(DateSettingsOf(settings)),
        dates(s.clock, dateSettings),
        socket(plugin, std::move(pluginCandidates)),
        check(table, settings, s.rows, &dates),
        exec(settings, s.rows, &dates),
        send(table, s.rows, OutgoingContext{settings, dates, s.clock, s.fs}, SendBoxSaver(s.fs, dataDir, table)),
        driver(SessionDriverServices{s.loop, s.messages, s.password, s.view, s.modal, s.fs, s.clock, s.hooks, socket},
               table, settings, programDir),
        runs(AccountRunsServices{s.loop, s.messages, s.modal, s.view, s.hooks}, driver, table, settings, s.dial) {
    driver.SetHandlers(SessionHandlers{&check, &exec, &send});
  }

  DateSettings dateSettings;
  DateCodec dates;
  TlsPlugin plugin;
  SocketSession socket;
  Pop3CheckHandler check;
  Pop3ExecHandler exec;
  SmtpHandler send;
  SessionDriver driver;
  AccountRuns runs;
};

MailSessions::MailSessions(MailSessionsServices services, MailBoxTable& table, AppSettings& settings,
                           const std::string& programDir, const std::string& dataDir,
                           std::vector<std::string> pluginCandidates)
    : p_(std::make_unique<Parts>(services, table, settings, programDir, dataDir, std::move(pluginCandidates))) {}

MailSessions::~MailSessions() = default;

SessionDriver& MailSessions::driver() { return p_->driver; }

AccountRuns& MailSessions::runs() { return p_->runs; }

}  // namespace derur
