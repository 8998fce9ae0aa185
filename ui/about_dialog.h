// The about box (command 40020).
#pragma once

#include <QDialog>


namespace derur {

// The program's name, version and what it is, with an OK button.
class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};


// "0.1": the version the build was made with.
QString ProgramVersion();

}  // namespace derur
