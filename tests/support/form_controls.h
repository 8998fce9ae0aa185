// For the tests of dialogs on the real form: a control found by its number,
// and a running dialog closed when a check inside it failed, so that the
// test ends instead of waiting for a user.
#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QString>
#include <QTest>
#include <QWidget>

namespace derur::test {

// Null when the form has no control of that number and type.
template <typename T>
T* Control(QWidget& w, int id) {
  return w.findChild<T*>(QStringLiteral("ctl_%1").arg(id));
}

struct CloseIfFailed {
  QDialog& dialog;
  ~CloseIfFailed() {
    if (QTest::currentTestFailed()) QMetaObject::invokeMethod(&dialog, "reject", Qt::QueuedConnection);
  }
};

}  // namespace derur::test
