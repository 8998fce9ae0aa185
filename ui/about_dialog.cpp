#include <ui/about_dialog.h>

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <ui/main_window.h>

namespace derur {

QString ProgramVersion() { return QStringLiteral(DERUR_VERSION); }

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dlg_about"));
  setWindowTitle(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
  auto* icon = new QLabel(this);
  icon->setPixmap(DerurIcon().pixmap(48, 48));
  icon->setAccessibleName(QStringLiteral("Derur"));
  auto* name = new QLabel(QStringLiteral("Derur"), this);
  name->setObjectName(QStringLiteral("about_name"));
  QFont big = name->font();
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  name->setFont(big);
  auto* version = new QLabel(QStringLiteral("ﾊﾞｰｼﾞｮﾝ %1").arg(ProgramVersion()), this);
  version->setObjectName(QStringLiteral("about_version"));
  auto* what = new QLabel(QStringLiteral("POP3/SMTP の日本語ﾒｰﾙｸﾗｲｱﾝﾄ"), this);
  what->setObjectName(QStringLiteral("about_description"));
  for (QLabel* l : {name, version, what}) l->setAccessibleName(l->text());
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setObjectName(QStringLiteral("ctl_1"));
  ok->setAccessibleName(QStringLiteral("OK"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  texts->addWidget(name);
  texts->addWidget(version);
  texts->addWidget(what);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addSpacing(12);
  top->addLayout(texts, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}


}  // namespace derur
