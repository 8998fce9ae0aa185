// The desktop notification beside the notice window, over the session
// bus's notification service. Nothing is sent where no service is there.
#pragma once

#include <functional>

#include <QDBusConnection>
#include <QObject>

#include <app/new_mail_notice.h>

namespace derur {

class DBusDesktopNotifier : public QObject, public DesktopNotifier {
  Q_OBJECT
 public:
  explicit DBusDesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  // The user clicked the notification.
  std::function<void()> onActivated;

  void Notify(const WStr& summary, const WStr& body) override;
  void Withdraw() override;

  // The service is on the bus, running or startable.
  bool ServiceThere() const;
  // The service's number of the shown notification, 0 when none is known.
  uint notificationId() const { return id_; }

 private slots:
  void actionInvoked(uint id, const QString& key);
  void closed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  uint id_ = 0;       // the shown notification, 0 when none
  bool asked_ = false;  // a Notify is on its way; its id is not known yet
  bool withdrawn_ = false;
};

}  // namespace derur
