// What the core asks of the user interface. The program implements these
// with Qt dialogs; tests use the scripted doubles of platform/sim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <text/strings.h>

namespace derur {

enum class MessageIcon { None, Error, Warning, Information, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

struct MessageRequest {
  WStr caption;
  WStr text;
  MessageIcon icon = MessageIcon::None;
  MessageButtons buttons = MessageButtons::Ok;
  MessageAnswer defaultAnswer = MessageAnswer::Ok;
};

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  virtual MessageAnswer show(const MessageRequest& request) = 0;
};

struct PasswordRequest {
  WStr caption;  // the account name
  WStr user;
  bool remember = true;  // the remember box starts ticked; false hides it
};
struct PasswordAnswer {
  WStr password;
  bool remember = false;
};

class PasswordPrompt {
 public:
  virtual ~PasswordPrompt() = default;
  // Empty when the user cancelled.
  virtual std::optional<PasswordAnswer> ask(const PasswordRequest& request) = 0;
};

enum class TrayPicture { Normal, Session, NewMail };

// How far the long part of a session has come: the new messages a check
// fetches, or the downloads of an execution.
struct TransferProgress {
  int done = 0;                 // messages finished
  int total = 0;                // messages the session fetches
  std::int64_t bytes = 0;       // received so far, line ends included
  std::int64_t totalBytes = 0;  // the server's sizes of them; 0 when not known
  WStr account;                 // the account's name, empty when it has none
  bool operator==(const TransferProgress&) const = default;
};

// The small notifications the core sends to the windows.
class ViewNotifier {
 public:
  virtual ~ViewNotifier() = default;
  // Text into a part of the main window's status bar.
  virtual void setStatus(int part, const WStr& text) = 0;
  virtual void refreshMenus() = 0;
  // Rows of the shown list changed: one item, or all when item is -1.
  virtual void listRowsChanged(int box, int item) = 0;
  virtual void setTrayPicture(TrayPicture picture) = 0;
  virtual void setWaitCursor(bool on) = 0;
  // A WAV file, or the default beep when path is empty.
  virtual void playSound(const WStr& path) = 0;
  // The progress bar of a session; it goes when the session ends.
  virtual void showProgress(const TransferProgress&) {}
  virtual void endProgress() {}
};

struct FileChoice {
  bool save = false;       // a save dialog rather than an open dialog
  WStr title;
  WStr folder;             // starting folder
  WStr fileName;           // suggested name
  std::vector<WStr> filters;  // e.g. u"ﾃｷｽﾄ ﾌｧｲﾙ (*.txt)"
};

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The chosen path, or empty when cancelled.
  virtual std::optional<WStr> choose(const FileChoice& choice) = 0;
};

// Every question box of the main window holds this scope while it is open,
// so that no automatic check starts under it.
class ModalCounter {
 public:
  class Scope {
   public:
    explicit Scope(ModalCounter& c) : c_(c) { ++c_.count_; }
    ~Scope() { --c_.count_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
   private:
    ModalCounter& c_;
  };
  bool open() const { return count_ > 0; }
  int count() const { return count_; }
 private:
  int count_ = 0;
};

}  // namespace derur
