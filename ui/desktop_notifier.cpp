#include <ui/desktop_notifier.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <ui/qt_text.h>

namespace derur {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

DBusDesktopNotifier::DBusDesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(bus) {
  if (!bus_.isConnected()) return;
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
               SLOT(actionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(closed(uint, uint)));
}

bool DBusDesktopNotifier::ServiceThere() const {
  if (!bus_.isConnected() || !bus_.interface()) return false;
  QDBusConnectionInterface* bus = bus_.interface();
  if (bus->isServiceRegistered(kService)) return true;
  const QDBusReply<QStringList> startable = bus->activatableServiceNames();
  return startable.isValid() && startable.value().contains(kService);
}

void DBusDesktopNotifier::Notify(const WStr& summary, const WStr& body) {
  if (!ServiceThere()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // Clicking it ("default") answers the notice with "はい".
  const QStringList actions{QStringLiteral("default"), QStringLiteral("表示")};
  QVariantMap hints;
  hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("derur"));
  call << QStringLiteral("Derur") << id_ << QStringLiteral("derur") << ToQ(summary) << ToQ(body) << actions
       << hints << -1;
  asked_ = true;
  withdrawn_ = false;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<uint> reply = *w;
    w->deleteLater();
    asked_ = false;
    if (reply.isError()) return;
    id_ = reply.value();
    // Answered before the service told its number.
    if (withdrawn_) Withdraw();
  });
}

void DBusDesktopNotifier::Withdraw() {
  withdrawn_ = true;
  if (asked_ || id_ == 0) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
  call << id_;
  id_ = 0;
  bus_.asyncCall(call);
}

void DBusDesktopNotifier::actionInvoked(uint id, const QString& key) {
  if (id == 0 || id != id_ || key != QStringLiteral("default")) return;
  if (onActivated) onActivated();
}

void DBusDesktopNotifier::closed(uint id, uint) {
  if (id != 0 && id == id_) id_ = 0;
}

}  // namespace derur
