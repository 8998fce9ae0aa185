// Pictures of the dialogs: each dialog and sheet page of the table below is
// built over sample data, drawn by the kit's form, checked for clipped
// texts and saved as OUT_DIR/<name>.png.
//
//   dialog_gallery OUT_DIR [NAME...]   (only the named pictures when given)
//
// It fails when a label, button, tab or frame title is narrower than its
// text. scripts/screenshots runs it under Xvfb into docs/; the test suite
// runs it offscreen for the clipping check alone.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <dialogs/account_sheet.h>
#include <dialogs/address_book_dialog.h>
#include <dialogs/attachment_dialog.h>
#include <dialogs/encoding_dialog.h>
#include <dialogs/filter_dialog.h>
#include <dialogs/filter_page.h>
#include <dialogs/find_dialog.h>
#include <dialogs/new_mail_position_dialog.h>
#include <dialogs/message_addresses_dialog.h>
#include <dialogs/password_dialog.h>
#include <dialogs/options_sheet.h>
#include <platform/sim/fake_dial_backend.h>
#include <dialogs/send_info_dialog.h>
#include <platform/file_system.h>
#include <platform/sim/scripted_ui.h>
#include <platform/sim/sim_event_loop.h>
#include <settings/settings_catalogue.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>
#include <tests/support/scripted_dialog_runner.h>
#include <ui/dialogs/dialog_form.h>
#include <ui/fonts.h>
#include <ui/qt_text.h>

using namespace derur;

namespace {

// What the sample dialogs work on: an account with mail, the settings, and
// services that answer nothing (a sub-dialog opened here is cancelled).
struct Sample {
  Sample() {
    account.Name = u"仕事用";
    account.Server = u"pop.example.jp";
    account.User = u"taro";
    account.SmtpServer = u"smtp.example.jp";
    account.MailCnt = 128;
    account.MailSize = 5'482'117;
    settings.LvFontName = u"ＭＳ Ｐゴシック";
  }
  MailBox account;
  AppSettings settings;
  ScriptedMessageBox messages;
  ScriptedDialogRunner runner;
  ScriptedFileChooser files;
};

// Filters of a mail user: a mailing list, bills, a sender never read.
void SampleFilters(MailBox& account) {
  struct Spec {
    int enable, action;
    const char16_t *h1, *c1, *h2, *c2;
  } specs[] = {
      {1, 3, u"Subject:", u"*未承諾広告*", u"", u""},
      {1, 5, u"X-ML-Name:", u"derur-users", u"", u""},
      {1, 4, u"From:", u"*@billing.example.jp*", u"Subject:", u"*請求書*"},
      {0, 0, u"From:", u"*@spam.example.com*", u"", u""},
  };
  account.FilterEnable = 1;
  for (const Spec& sp : specs) {
    auto rule = std::make_unique<FilterRule>();
    rule->Enable = sp.enable;
    rule->Action = sp.action;
    rule->Header1 = sp.h1;
    rule->Content1 = sp.c1;
    rule->Header2 = sp.h2;
    rule->Content2 = sp.c2;
    account.Filters.push_back(std::move(rule));
  }
}

// The filter dialog over a row of its own list (the page's, in the program).
struct FilterListHolder {
  Field list;
};
class SampleFilterDialog : private FilterListHolder, public FilterDialog {
 public:
  explicit SampleFilterDialog(MessageBoxService& messages)
      : FilterListHolder{Rows()}, FilterDialog(list, 0, messages) {}

 private:
  static Field Rows() {
    Field f;
    f.rows = {{u"使用", u"開封済みにする", u"From:", u"*@billing.example.jp*", u"Subject:", u"*請求書*"}};
    return f;
  }
};

// The compose side: two accounts, a book of colleagues, and a reply being
// written with a Cc, a Bcc and two attachments. Lives for the whole run.
struct ComposeSample {
  ComposeSample() {
    MailBox& own = table[table.CreateMailBox()];
    own.Name = u"仕事用";
    own.UserName = u"山田 太郎";
    own.MailAddress = u"taro@example.jp";
    table[table.CreateMailBox()].Name = u"自宅";
    const std::pair<const char16_t*, const char16_t*> entries[] = {
        {u"hanako@example.jp", u"佐藤 花子 (営業部)"},
        {u"鈴木 一郎 <ichiro@example.jp>", u"開発部 課長"},
        {u"info@example.co.jp", u""},
        {u"ml-derur@lists.example.org", u"メーリングリスト"},
    };
    for (auto [to, comment] : entries) {
      auto e = std::make_shared<MailItem>();
      e->To = WStr(to);
      if (*comment) e->Subject = WStr(comment);
      AppendItem(table.AddressBook(), e);
    }
    settings.AddColSize = {190, 150};  // widened by the user
    item.MailBoxName = u"仕事用";
    item.To = u"佐藤 花子 <hanako@example.jp>";
    item.Subject = u"Re: 来週の打ち合わせについて";
    item.Cc = u"鈴木 一郎 <ichiro@example.jp>,\r\n jiro@example.jp";
    item.Bcc = u"taro@example.jp";
    item.Attach = u"/home/taro/資料/議事録.pdf|/home/taro/資料/日程表.xlsx";
    item.Mark = 1;  // a reply with a body: the quote box shows
    message.From = u"佐藤 花子 <hanako@example.jp>";
    message.ReplyTo = u"\"営業部\" <sales@example.jp>";
    message.To = u"山田 太郎 <taro@example.jp>, jiro@example.jp";
    message.Cc = u"鈴木 一郎 <ichiro@example.jp>";
  }
  MailBoxTable table;
  AppSettings settings;
  ScriptedMessageBox messages;
  ScriptedDialogRunner runner;
  ScriptedFileChooser files;
  PosixFileSystem fs;
  MailItem item, message;
  SendInfoServices send{table, settings, messages, runner, files, fs, "/nonexistent/", kFirstAccount, {}};
  AddressBookServices book{table.AddressBook(), settings, messages, runner, fs, "/nonexistent/", [](const WStr&) { return 0; }, {}};
  MessageAddressesServices info{table.AddressBook(), settings, messages, runner, fs, "/nonexistent/", {}, {}, {}};
};

ComposeSample& Compose() {
  static ComposeSample sample;
  return sample;
}

using DialogMaker = std::function<std::unique_ptr<DialogModel>(Sample&)>;
using SheetMaker = std::function<std::unique_ptr<SheetModel>(Sample&)>;

struct Shot {
  const char* name = "";  // the file name without ".png": "dlg_<template>"
  // A dialog, or a sheet with the page to show.
  DialogMaker dialog;
  SheetMaker sheet;
  int page = 0;
};

Shot Dialog(const char* name, DialogMaker make) {
  Shot s;
  s.name = name;
  s.dialog = std::move(make);
  return s;
}

[[maybe_unused]] Shot Page(const char* name, SheetMaker make, int page) {
  Shot s;
  s.name = name;
  s.sheet = std::move(make);
  s.page = page;
  return s;
}

// The account sheet over an account that uses a dial-up entry, with a
// signature and SMTP authentication.
std::unique_ptr<SheetModel> Account(Sample& s) {
  static SimEventLoop loop;
  static FakeDialBackend dial(loop);
  dial.entryNames = {u"会社 VPN", u"モバイル回線"};
  s.account.Port = 110;
  s.account.Pass = u"secret";
  s.account.SmtpPort = 587;
  s.account.SmtpAuth = 1;
  s.account.UserName = u"山田 太郎";
  s.account.MailAddress = u"taro@example.jp";
  s.account.Signature = u"--\r\n山田 太郎 <taro@example.jp>\r\n株式会社サンプル 営業部";
  s.account.RasMode = 1;
  s.account.RasEntry = u"会社 VPN";
  SetRasEntryInfo(s.settings, u"会社 VPN", u"yamada", u"vpnpass");
  return std::make_unique<AccountSheetModel>(s.account, s.settings, &dial, s.messages, s.runner);
}

std::unique_ptr<SheetModel> Options(Sample& s) { return std::make_unique<OptionsSheet>(s.settings, s.runner); }

// Add a line per dialog (Dialog) or sheet page (Page).
const std::vector<Shot>& Shots() {
  static const std::vector<Shot> shots = {
      Page("dlg_102", Account, 0),
      Page("dlg_134", Account, 1),
      Page("dlg_135", Account, 2),
      Page("dlg_167", Account, 4),
      Dialog("dlg_181",
             [](Sample&) {
               static SslChoice choice{0, 1};
               return std::make_unique<SslDialog>(choice);
             }),
      Dialog("dlg_178",
             [](Sample&) {
               static SmtpAuthChoice choice{1, u"taro@example.jp", u"secret"};
               return std::make_unique<SmtpAuthDialog>(choice);
             }),
      Dialog("dlg_154",
             [](Sample& s) {
               SampleFilters(s.account);
               auto page = MakeFilterPage(s.account, s.messages, s.runner);
               page->SelectRows(FilterPage::kList, {2});
               return page;
             }),
      Dialog("dlg_155", [](Sample& s) { return std::make_unique<SampleFilterDialog>(s.messages); }),
      Dialog("dlg_160", [](Sample& s) { return std::make_unique<NewMailPositionDialog>(s.account); }),
      Dialog("dlg_174", [](Sample& s) {
        static OptW searchText = WStr(u"見積書");
        return std::make_unique<FindDialog>(s.settings, searchText, s.messages);
      }),
      Dialog("dlg_182", [](Sample&) {
        static int choice = kAttachmentSave;
        return std::make_unique<AttachmentDialog>(
            AttachmentDescription{u"山田 太郎 <taro@example.jp>", u"application/octet-stream", 48'213, u"見積書.pdf"},
            choice);
      }),
      Dialog("dlg_190", [](Sample&) { return std::make_unique<PasswordDialog>(PasswordRequest{u"仕事用", u"taro", true}); }),
      Page("dlg_119", Options, 0),
      Page("dlg_138", Options, 1),
      Page("dlg_139", Options, 2),
      Page("dlg_142", Options, 3),
      Page("dlg_177", Options, 4),
      Page("dlg_149", Options, 5),
      Dialog("dlg_185", [](Sample& s) { return std::make_unique<EncodingDialog>(s.settings); }),
      Dialog("dlg_123", [](Sample&) { return MakeSendInfoDialog(Compose().send, Compose().item); }),
      Dialog("dlg_140", [](Sample&) { return MakeSendInfoPart(Compose().send, Compose().item, 140); }),
      Dialog("dlg_171", [](Sample&) { return MakeSendInfoPart(Compose().send, Compose().item, 171); }),
      Dialog("dlg_141", [](Sample&) { return MakeSendInfoPart(Compose().send, Compose().item, 141); }),
      Dialog("dlg_144",
             [](Sample&) {
               auto d = std::make_unique<AddressBookDialog>(Compose().book, nullptr);
               d->SelectRows(AddressBookDialog::kList, {1});
               return d;
             }),
      Dialog("dlg_145",
             [](Sample&) {
               // The entry dialog edits a row of a book dialog that stays unseen.
               static AddressBookDialog book(Compose().book, nullptr);
               return std::make_unique<AddressEntryDialog>(book, Compose().messages, 1);
             }),
      Dialog("dlg_173", [](Sample&) { return std::make_unique<MessageAddressesDialog>(Compose().info, Compose().message); }),
  };
  return shots;
}

// The visible texts of top that are narrower than their text.
QStringList Clipped(QWidget& top) {
  QStringList out;
  auto note = [&out](QWidget* w, const QString& text) {
    out << QStringLiteral("%1 \"%2\"").arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                                       : w->objectName(),
                                           text);
  };
  for (QWidget* w : top.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&top)) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->text().isEmpty()) continue;
      const QSize need = label->minimumSizeHint();
      if (label->width() < need.width() || label->height() < need.height()) note(w, label->text());
    } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
      auto* button = static_cast<QAbstractButton*>(w);
      if (button->width() < button->sizeHint().width()) note(w, button->text());
    } else if (auto* push = qobject_cast<QPushButton*>(w)) {
      // The style's own size for the text: Fusion pads less than two button
      // margins, so a long text at its natural width is not clipped.
      if (push->width() < push->sizeHint().width()) note(w, push->text());
    } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
      for (QWidget* arrow : tabs->findChildren<QToolButton*>())
        if (arrow->isVisibleTo(&top)) note(w, QStringLiteral("(tabs scroll)"));
      for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabRect(i).width() < tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)) ||
            tabs->tabRect(i).right() >= tabs->width())
          note(w, tabs->tabText(i));
    } else if (auto* frame = qobject_cast<QGroupBox*>(w)) {
      if (frame->width() < frame->fontMetrics().horizontalAdvance(frame->title())) note(w, frame->title());
    }
  }
  return out;
}

// The window as a desktop shows it: a title bar with its caption over the
// contents (there is no window manager under Xvfb to draw one).
QImage WithTitle(QDialog& window) {
  const QPixmap contents = window.grab();
  QStyle* style = window.style();
  QStyleOptionTitleBar bar;
  bar.initFrom(&window);
  bar.text = window.windowTitle();
  bar.icon = window.windowIcon();
  bar.titleBarFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  bar.subControls = QStyle::SC_TitleBarLabel | QStyle::SC_TitleBarCloseButton | QStyle::SC_TitleBarSysMenu;
  bar.titleBarState = Qt::WindowActive;
  bar.state |= QStyle::State_Active;
  const int height = style->pixelMetric(QStyle::PM_TitleBarHeight, &bar, &window);
  const qreal ratio = contents.devicePixelRatio();
  QImage image(QSize(contents.width(), static_cast<int>(contents.height() + height * ratio)), QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(window.palette().color(QPalette::Window));
  QPainter painter(&image);
  bar.rect = QRect(0, 0, static_cast<int>(contents.width() / ratio), height);
  style->drawComplexControl(QStyle::CC_TitleBar, &bar, &painter, &window);
  painter.drawPixmap(0, height, contents);
  painter.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  InstallFontSubstitutions();
  if (argc < 2) {
    std::fputs("usage: dialog_gallery OUT_DIR [NAME...]\n", stderr);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  QStringList wanted;
  for (int i = 2; i < argc; ++i) wanted << QString::fromLocal8Bit(argv[i]);

  int failures = 0;
  int taken = 0;
  for (const Shot& shot : Shots()) {
    const QString name = QString::fromLatin1(shot.name);
    if (!wanted.isEmpty() && !wanted.contains(name)) continue;
    Sample sample;
    std::unique_ptr<DialogModel> dialog;
    std::unique_ptr<SheetModel> sheet;
    std::unique_ptr<QDialog> window;
    if (shot.dialog) {
      dialog = shot.dialog(sample);
      window = std::make_unique<DialogWindow>(*dialog, ListFont(sample.settings));
    } else {
      sheet = shot.sheet(sample);
      auto* sheetWindow = new SheetWindow(*sheet, ListFont(sample.settings));
      window.reset(sheetWindow);
      sheetWindow->showPage(shot.page);
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
      std::fprintf(stderr, "%s: never shown\n", shot.name);
      ++failures;
      continue;
    }
    // A sheet takes the size of its largest page: show the wanted one last.
    if (auto* sheetWindow = qobject_cast<SheetWindow*>(window.get())) sheetWindow->showPage(shot.page);
    QApplication::processEvents();
    const QStringList clipped = Clipped(*window);
    for (const QString& c : clipped) std::fprintf(stderr, "%s: clipped %s\n", shot.name, qPrintable(c));
    failures += static_cast<int>(clipped.size());
    const QString path = QDir(out).filePath(name + QStringLiteral(".png"));
    if (!WithTitle(*window).save(path)) {
      std::fprintf(stderr, "%s: cannot write %s\n", shot.name, qPrintable(path));
      ++failures;
      continue;
    }
    ++taken;
    window->reject();
  }
  for (const QString& w : wanted)
    if (std::none_of(Shots().begin(), Shots().end(), [&](const Shot& s) { return w == QLatin1String(s.name); })) {
      std::fprintf(stderr, "%s: not in the table\n", qPrintable(w));
      ++failures;
    }
  std::printf("%d pictures in %s\n", taken, qPrintable(out));
  return failures == 0 ? 0 : 1;
}
