// The view window as the program decides it: which message it shows and
// how (title, header panel, text, attachment entries), the marks, the
// moves through the main list, links, the search in the message and across
// the list, saving as text and the outside viewer. No widget is touched
// here: the window is a ViewHost, everything around it comes through
// ViewServices.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <app/app_parts.h>
#include <dialogs/dialog_model.h>
#include <platform/event_loop.h>
#include <platform/file_system.h>
#include <platform/launcher.h>
#include <platform/ui_services.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>
#include <windows/mail_list.h>
#include <windows/view_attachments.h>
#include <windows/view_links.h>
#include <windows/view_menu.h>

namespace derur {

// The window itself, as drawn by the Qt layer. Text positions are those of
// the text given to SetText (CR LF counts as two).
class ViewHost {
 public:
  virtual ~ViewHost() = default;
  virtual void SetTitle(const WStr& title) = 0;
  // lines: the panel's height in text lines (2, or 3 with the date).
  virtual void SetHeader(const WStr& text, int lines) = 0;
  // The whole text, caret and selection at its start, scrolled to the top.
  virtual void SetText(const WStr& text) = 0;
  // The wrap setting changed: wrap at the right edge or scroll sideways.
  virtual void SetWrap(bool on) = 0;
  // The menus, ticks and attachment entries are read again.
  virtual void MenusChanged() = 0;
  virtual void ShowAndRaise() = 0;
  virtual void Hide() = 0;
  // The window goes away; the controller forgets it at once, the widget
  // may go a little later.
  virtual void Destroy() = 0;
  virtual void SetWaitCursor(bool on) = 0;

  virtual std::size_t SelectionStart() const = 0;
  virtual std::size_t SelectionEnd() const = 0;
  // Selects [start, end) and scrolls it into view.
  virtual void Select(std::size_t start, std::size_t end) = 0;
  // One page down; false when the last page was already shown.
  virtual bool PageDown() = 0;
  virtual void PageUp() = 0;
  virtual void ScrollLines(int lines) = 0;
  virtual void Copy() = 0;
  virtual void SelectAll() = 0;
};

// The address information of a message (40087): the address book's dialog.
class ViewAddressInfo {
 public:
  virtual ~ViewAddressInfo() = default;
  virtual void Show(int box, const ItemPtr& item) = 0;
};
class NoViewAddressInfo : public ViewAddressInfo {
 public:
  void Show(int, const ItemPtr&) override {}
};

// The rest of the program as the view window meets it.
class ViewHooks {
 public:
  virtual ~ViewHooks() = default;
  // A new window for the controller; it lives until Destroy.
  virtual ViewHost* MakeWindow() = 0;
  // A message whose text is HTML, as plain text (nothing is ever fetched).
  virtual WStr HtmlToText(const WStr& html) = 0;
  // The main window's counts and menus follow the marks.
  virtual void RefreshMain() = 0;
  // The view closed: the main window shows and comes to the front.
  virtual void ShowMain() = 0;
  // A run carries out the marks of this box.
  virtual bool Executing(int box) const = 0;
  // The view moved to the next unread message: the new-mail notice ends.
  virtual void ViewShown() = 0;
};

struct ViewServices {
  EventLoop& loop;
  MessageBoxService& messages;
  ModalCounter& modal;
  DialogRunner& dialogs;
  FileChooser& chooser;
  FileSystem& fs;
  Launcher& launcher;
  ViewAttachments& attachments;
  ViewAddressInfo& addressInfo;
  MessageWindows& windows;
  ViewHooks& hooks;
};

class ViewWindow {
 public:
  // dataDir holds the outside viewer's file.
  ViewWindow(ViewServices services, MailBoxTable& table, AppSettings& settings, MailList& list,
             std::string dataDir);
  ~ViewWindow();
  ViewWindow(const ViewWindow&) = delete;
  ViewWindow& operator=(const ViewWindow&) = delete;

  // The main window's open: the outside viewer when it is preferred (DefViewApp,
  // Shift turning it round), else the window shows the item. True when the
  // window shows it.
  bool Open(int box, const ItemPtr& item, bool shift);
  // The main window's find commands, after it opened the focused row.
  void Find(bool next);
  // Marks changed elsewhere: the ticks again, when the item is still listed;
  // a body that changed meanwhile is shown again.
  void Refresh();
  // Closes without showing the main window (the program closes its windows).
  void CloseWithoutMain();

  // Input from the window. False when id is no command of the window.
  bool Command(int id);
  // A double-click at a text position: the link of the word there.
  void DoubleClickAt(std::size_t pos);
  // A click on one of Links().
  void OpenLink(const Link& link);
  void Focused();

  bool IsOpen() const { return host_ != nullptr; }
  ViewHost* Host() const { return host_; }
  // What the menus show.
  ViewMenuFacts MenuFacts() const;
  const std::vector<AttachmentEntry>& Entries() const { return entries_; }
  const WStr& Text() const { return text_; }
  const WStr& Title() const { return title_; }
  const WStr& Header() const { return header_; }
  int HeaderLines() const { return settings_.ViewShowDate == 1 ? 3 : 2; }
  const std::vector<Link>& Links() const { return links_; }
  // The shown item while it is still in its box, else null.
  ItemPtr ShownItem() const;
  int ShownBox() const;
  int Mode() const { return mode_; }
  const OptW& SearchText() const { return searchText_; }
  // A search across messages is under way.
  bool Searching() const { return searching_; }

  // Save as text: with an empty path the chooser asks (cancel is success).
  bool SaveItemText(const std::string& path, int box, const ItemPtr& item, const WStr& templ);
  // The outside viewer on an item; true when it started.
  bool OutsideViewer(int box, const ItemPtr& item);

 private:
  void Show(const ItemPtr& item, int mode);
  void ShowHeader(const MailItem& item);
  void MarkOpened(MailItem& item);
  void SetMark(int mark);
  void Navigate(int command);
  bool MoveTo(int row, bool nextUnread);
  void FindStart(bool next);
  void FindStep(std::uint64_t generation);
  bool FindInShown(bool wrapAround);
  void NotFound();
  void Close(bool showMain);
  void Reply(bool all);
  void AttachmentCommand(int id);
  bool BodyChanged(const MailItem& item) const;
  void Remember(const ItemPtr& item, int box);
  void OpenLinkText(const Link& link);
  MessageAnswer Ask(const WStr& caption, const WStr& text, MessageIcon icon, MessageButtons buttons,
                    MessageAnswer defaultAnswer);

  ViewServices s_;
  MailBoxTable& table_;
  AppSettings& settings_;
  MailList& list_;
  std::string dataDir_;

  ViewHost* host_ = nullptr;
  // The shown message: its box record and a weak hold on the item, resolved
  // again by every command.
  const MailBox* boxRecord_ = nullptr;
  std::weak_ptr<MailItem> item_;
  int mode_ = kBodyDecoded;
  // The parts of the body they were parsed from (its size and hash).
  std::vector<MimePart> parts_;
  int textPart_ = -1;
  std::size_t bodySize_ = 0;
  std::size_t bodyHash_ = 0;
  std::vector<AttachmentEntry> entries_;
  WStr text_, title_, header_;
  std::vector<Link> links_;

  OptW searchText_;
  // One after the first character of the last match; npos when none.
  std::size_t searchPos_ = WStr::npos;
  bool searching_ = false;
  std::uint64_t searchGeneration_ = 0;
};

// The title: "ﾒｰﾙ表示 - box (account)" or "ﾒｰﾙ表示 - box - [n 件目]".
WStr ViewTitle(const MailBox& box, const MailItem& item);
// The header panel: sender, subject and recipients; the date line with showDate.
WStr ViewHeaderText(const MailItem& item, const OptW& ownAddress, bool showDate);

}  // namespace derur
