#include <platform/qt/qt_keyring.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QMap>

#include <qt6keychain/keychain.h>

namespace derur {

namespace {

QString ToQ(const WStr& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
WStr FromQ(const QString& s) { return WStr(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())); }

void Run(QKeychain::Job& job, const std::string& key) {
  job.setAutoDelete(false);
  job.setInsecureFallback(false);  // never a plain file instead of the keyring
  job.setKey(QString::fromStdString(key));
  bool done = false;
  QObject::connect(&job, &QKeychain::Job::finished, [&done] { done = true; });
  job.start();
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
}

Keyring::Result Outcome(const QKeychain::Job& job) {
  switch (job.error()) {
    case QKeychain::NoError: return {Keyring::Status::Ok, {}, {}};
    case QKeychain::EntryNotFound: return {Keyring::Status::NotFound, {}, {}};
    default: return {Keyring::Status::Unavailable, {}, job.errorString().toStdString()};
  }
}

// When the unlock prompt of a locked collection fails, the lookup answers
// "not found". The Secret Service tells a locked entry apart without a
// prompt; the attributes are the ones QtKeychain files its entries under.
bool LockedEntryThere(const QString& service, const QString& key) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  const QString name = QStringLiteral("org.freedesktop.secrets");
  // Never started for this question alone.
  if (!bus.interface()->isServiceRegistered(name)) return false;
  using Attributes = QMap<QString, QString>;
  qDBusRegisterMetaType<Attributes>();
  QDBusMessage call = QDBusMessage::createMethodCall(name, QStringLiteral("/org/freedesktop/secrets"),
                                                     QStringLiteral("org.freedesktop.Secret.Service"),
                                                     QStringLiteral("SearchItems"));
  call << QVariant::fromValue(Attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), key}});
  QDBusMessage reply = bus.call(call);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return false;
  return !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty();
}

}  // namespace

Keyring::Result QtKeyring::read(const std::string& key) {
  const QString service = QString::fromStdString(service_);
  QKeychain::ReadPasswordJob job(service);
  Run(job, key);
  Result r = Outcome(job);
  if (r.status == Status::Ok) r.secret = FromQ(job.textData());
  if (r.status == Status::NotFound && LockedEntryThere(service, QString::fromStdString(key))) {
    r = {Status::Unavailable, {}, "the keyring is locked"};
  }
  return r;
}

Keyring::Result QtKeyring::write(const std::string& key, const WStr& secret) {
  QKeychain::WritePasswordJob job(QString::fromStdString(service_));
  job.setTextData(ToQ(secret));
  Run(job, key);
  return Outcome(job);
}

Keyring::Result QtKeyring::remove(const std::string& key) {
  QKeychain::DeletePasswordJob job(QString::fromStdString(service_));
  Run(job, key);
  Result r = Outcome(job);
  if (r.status == Status::NotFound) r.status = Status::Ok;
  return r;
}

}  // namespace derur
