// The compose window as the program decides it: opening in its three modes
// with the re-entry rules, the reply fields, the first text, storing the
// text into SendBox, sending at once, the cancel question and the outside
// editor. One compose window exists at a time. No widget is touched here:
// the window is reached through ComposeView, the rest of the program
// through ComposeHost, the dialogs through ComposeDialogs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <app/app_parts.h>
#include <message/compose_body.h>
#include <message/mailto.h>
#include <platform/event_loop.h>
#include <platform/file_system.h>
#include <platform/launcher.h>
#include <platform/ui_services.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>
#include <windows/mail_list.h>

namespace derur {

enum ComposeMode : int { kComposeEdit = 0, kComposeNew = 1, kComposeReply = 2 };

// The drawn window. Texts and positions are in the control's form (LF line
// ends); the controller maps them.
class ComposeView {
 public:
  virtual ~ComposeView() = default;
  virtual void SetTitle(const WStr& title) = 0;
  virtual void SetHeader(const WStr& header) = 0;  // three lines, CR LF between
  // Replaces the text and marks it unmodified.
  virtual void SetText(const WStr& text) = 0;
  virtual WStr Text() const = 0;
  virtual bool Modified() const = 0;
  virtual void Select(std::size_t from, std::size_t to) = 0;
  virtual void ReplaceSelection(const WStr& text) = 0;
  virtual void SetWordBreak(bool on) = 0;
  // Undo, cut, copy, paste and select all on the text control.
  virtual void EditCommand(int command) = 0;
  virtual void Show() = 0;  // show, raise, focus the text
  virtual void Hide() = 0;
};

class ComposeViewFactory {
 public:
  virtual ~ComposeViewFactory() = default;
  // Null when the window cannot be made.
  virtual std::unique_ptr<ComposeView> Create() = 0;
};

// The dialogs the compose window opens on its item.
class ComposeDialogs {
 public:
  virtual ~ComposeDialogs() = default;
  virtual bool SendInformation(MailItem& item) = 0;  // "送信情報"
  virtual bool Attachments(MailItem& item) = 0;      // "添付ﾌｧｲﾙ"
  virtual bool Encoding(MailItem& item) = 0;         // "ｴﾝｺｰﾄﾞ"
};

// The rest of the program as the compose window needs it.
class ComposeHost {
 public:
  virtual ~ComposeHost() = default;
  virtual bool Busy() const = 0;  // a session exists or a run cycles
  // Hands a stored item to the send-now run; false when it could not start.
  virtual bool SendNow(const ItemPtr& item) = 0;
  virtual void ShowMain() = 0;        // show the main window in front
  virtual void ShowBox(int box) = 0;  // the list shows that box
  virtual void RefreshCounts() = 0;
  virtual void CloseView() = 0;       // the view window, when open
  virtual bool ShiftHeld() const = 0;
};

struct ComposeServices {
  EventLoop& loop;
  MessageBoxService& messages;
  ModalCounter& modal;
  ViewNotifier& view;  // the wait cursor
  FileSystem& fs;
  FileChooser& files;
  Launcher& launcher;
  ComposeViewFactory& windows;
  ComposeDialogs& dialogs;
};

class ComposeWindows : public MessageWindows {
 public:
  // settings and dataDir may be filled after construction (at window
  // creation); they are read at each use.
  ComposeWindows(ComposeServices services, MailBoxTable& table, AppSettings& settings, MailList& list,
                 const std::string& dataDir);
  ~ComposeWindows() override;
  ComposeWindows(const ComposeWindows&) = delete;
  ComposeWindows& operator=(const ComposeWindows&) = delete;

  // Until it is set, the program counts as idle and nothing is shown.
  void SetHost(ComposeHost* host) { host_ = host; }

  // MessageWindows.
  int OpenCompose(int mode, int box, const ItemPtr& item, bool replyAll) override;
  bool OpenComposeFromText(const WStr& text) override;
  bool OpenComposeFromLink(const WStr& text) override;
  void CloseAll() override;

  bool IsOpen() const { return view_ != nullptr; }
  bool OutsideEditActive() const { return outsideEditActive_; }
  const ItemPtr& Item() const { return item_; }
  ComposeView* View() const { return view_.get(); }

  // The window's input: a command of the menu bar or the keys; false when
  // the number is none of the window's.
  bool Command(int id);
  // The user closes the window; false when the cancel question kept it.
  bool CloseRequested() { return Close(true); }
  // Files dropped on the window become attachments.
  void FilesDropped(const std::vector<WStr>& paths);
  // Stores the text into SendBox and closes; noQuestions: as at exit.
  void StoreAndClose(bool noQuestions);

  // The first line of the header: what the header panel shows for item.
  static WStr HeaderText(const MailItem& item);
  static WStr TitleText(const MailItem& item);

 private:
  ComposeBodyOptions BodyOptions() const;
  void FillReply(MailItem& reply, const MailItem& source, int box, bool replyAll) const;
  void SetFirstBody(MailItem& item, const MailItem* source) const;
  const MailBox* AccountOf(const MailItem& item) const;
  int OpenItem(ItemPtr item, bool shift);
  bool Close(bool byUser);
  void DropWindow();
  bool StoreComposedText(bool takenBack, bool noQuestions);
  void FinishCompose(bool sendNow, bool showMain);
  // Asks about the character at stored position index; No selects it.
  bool AskAboutChar(WView stored, int index, const WStr& text);
  void SendNowCommand();
  void PasteFile();
  void RefreshHeader();
  void SendBoxRowChanged();
  // The outside editor.
  std::string EditFilePath() const;
  void StartOutsideEditor();
  void PollOutsideEditor();
  void TakeBackText();
  void StopOutsideEditor(bool removeFile);
  MessageAnswer Ask(const MessageRequest& request);
  void ShowMain();

  ComposeServices s_;
  MailBoxTable& table_;
  AppSettings& settings_;
  MailList& list_;
  const std::string& dataDir_;
  ComposeHost* host_ = nullptr;

  std::unique_ptr<ComposeView> view_;
  ItemPtr item_;
  bool outsideEditActive_ = false;
  Process editor_;
  bool FromText(const WStr& text, MailtoOrigin origin);
  bool fromTextActive_ = false;  // OpenComposeFromText's re-entry guard
};

// Reply fields of a reply to source, taken from box (an account index, or
// a local box): MailBoxName, To, Cc (reply-all), InReplyTo, References,
// Subject.
void FillReplyFields(MailItem& reply, const MailItem& source, const MailBoxTable& table, int box, bool replyAll,
                     WView reSubject);

}  // namespace derur
