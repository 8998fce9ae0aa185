// What the program does when a run ends with new mail or none: the " *"
// marks of the account box, the title, the sound, the tray picture, the
// "新着ﾒｰﾙはありません" box, and the small notice window that offers to show
// the mail, with its state from showing to answering and teardown.
#pragma once

#include <app/session_driver.h>
#include <platform/event_loop.h>
#include <platform/ui_services.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>
#include <windows/mail_list.h>

namespace derur {

inline constexpr char16_t kNoticeText[] = u"ﾒｰﾙが到着しました\n表示しますか？";
inline constexpr char16_t kNoticeYes[] = u"はい(&Y)";
inline constexpr char16_t kNoticeNo[] = u"いいえ(&N)";
inline constexpr char16_t kNoMailText[] = u"新着ﾒｰﾙはありません";

// The notice window as the logic drives it. It is made hidden once and kept.
class NoticeWindow {
 public:
  virtual ~NoticeWindow() = default;
  // Centred on the screen, above other windows, shown without taking the
  // focus; front: raised above every other window as well.
  virtual void Show(bool front) = 0;
  // Hidden for the next time, with "はい(&Y)" the default button again.
  virtual void Hide() = 0;
  virtual void Destroy() = 0;
};

// A notification of the desktop beside the notice window.
class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // Shown only where the desktop has a notification service.
  virtual void Notify(const WStr& summary, const WStr& body) = 0;
  // The notice was answered: the notification goes too.
  virtual void Withdraw() = 0;
};

// The main window as the notice needs it.
class NoticeHost {
 public:
  virtual ~NoticeHost() = default;
  // Visible and the foreground window.
  virtual bool MainWindowActive() = 0;
  // The account entries (with their " *") and the title again.
  virtual void RefreshAccounts() = 0;
  virtual void ShowBox(int index) = 0;
  // A command of the main window, run on the next turn of the loop.
  virtual void PostCommand(int id) = 0;
};

struct NewMailNoticeServices {
  MessageBoxService& messages;
  ModalCounter& modal;
  ViewNotifier& view;
  NoticeHost& host;
  NoticeWindow& window;
  DesktopNotifier* desktop = nullptr;  // none: no desktop notification
};

class NewMailNotice {
 public:
  NewMailNotice(NewMailNoticeServices services, MailBoxTable& table, AppSettings& settings,
                SessionDriver& driver, MailList& list);

  // The end of a run or single session with its new-mail count: -1 reports
  // nothing, 0 found none.
  void RunEnded(int count);
  // The notice window is on screen.
  bool Showing() const { return shown_; }
  // The account "はい(&Y)" shows, or -1.
  int Target() const;

  // An account is about to be removed from the table.
  void AccountRemoved(int index);

  // The notice window's buttons and its close box.
  void Yes();
  void No();
  void Close();
  // Teardown: the window goes for good.
  void End();

  // The main window got the focus, or the view window moved to the next
  // unread message: the user has seen the new mail.
  void MainWindowFocused() { UserLooked(); }
  void ViewShown() { UserLooked(); }

  // The tray picture, only while the tray icon is on.
  void SetTrayPicture(TrayPicture picture);

 private:
  void NoMail();
  void MarkUnseenAccounts();
  void ShowNotice();
  int FirstWithNewMail() const;
  void SelectFirstNewItem(int box);
  void UserLooked();

  NewMailNoticeServices s_;
  MailBoxTable& table_;
  AppSettings& settings_;
  SessionDriver& driver_;
  MailList& list_;
  bool shown_ = false;
  bool ended_ = false;
  // Records keep their addresses, so an account moved while the notice
  // shows is found by identity, never by a stale index.
  const MailBox* target_ = nullptr;
};

}  // namespace derur
