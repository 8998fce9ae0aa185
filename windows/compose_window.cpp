#include <windows/compose_window.h>

#include <algorithm>
#include <utility>

#include <dialogs/send_info_dialog.h>
#include <message/address_list.h>
#include <message/command_template.h>
#include <message/mailto.h>
#include <message/quoting.h>
#include <mime/dependent_char.h>
#include <store/body_text.h>
#include <store/mailbox_file.h>
#include <text/code_page.h>
#include <text/text_utils.h>
#include <text/utf8.h>
#include <windows/compose_menu.h>
#include <windows/text_positions.h>

namespace derur {
namespace {

constexpr TimerId kEditorPoll = 2;
// The editor's end gives no event: a look ten times a second.
constexpr std::int64_t kEditorPollMs = 100;

constexpr char16_t kTitle[] = u"ﾒｰﾙ編集";
constexpr char16_t kSendNowCaption[] = u"直ちに送信";

WStr Value(const CompactOptW& text) { return WStr(text.view()); }

bool Present(const CompactOptW& text) { return text && !text->empty(); }

bool SameAddress(WView a, WView b) { return !a.empty() && StrEqualNoCase(a, b); }

}  // namespace

void FillReplyFields(MailItem& reply, const MailItem& source, const MailBoxTable& table, int box, bool replyAll,
                     WView reSubject) {
  if (box >= kFirstAccount && box < table.BoxCount()) {
    reply.MailBoxName = table[box].Name;
  } else {
    reply.MailBoxName = source.MailBoxName;
  }
  reply.To = Present(source.ReplyTo) ? source.ReplyTo : source.From;

  if (replyAll) {
    WStr own;
    const int account = table.FindMailBoxByName(reply.MailBoxName);
    if (account >= kFirstAccount && table[account].MailAddress) own = *table[account].MailAddress;
    WStr firstTo;
    ExtractAddress(reply.To.view(), 0, firstTo);
    WStr cc;
    auto take = [&](const CompactOptW& list) {
      for (const WStr& entry : ListElements(list.view())) {
        WStr address;
        ExtractAddress(entry, 0, address);
        if (SameAddress(address, own) || SameAddress(address, firstTo)) continue;
        if (!cc.empty()) cc += u",\r\n ";
        cc += entry;
      }
    };
    take(source.To);
    take(source.Cc);
    if (Present(source.ReplyTo)) take(source.From);
    if (!cc.empty()) reply.Cc = cc;
  }

  if (source.MessageId && source.MessageId->starts_with(u'<')) {
    reply.InReplyTo = source.MessageId;
    if (source.InReplyTo && source.InReplyTo->starts_with(u'<')) {
      reply.References = Value(source.InReplyTo) + u" " + Value(source.MessageId);
    } else {
      reply.References = source.MessageId;
    }
  }

  WView subject = source.Subject.view();
  if (!reSubject.empty() && StrEqualNoCaseN(subject, reSubject, reSubject.size())) {
    subject.remove_prefix(std::min(reSubject.size(), subject.size()));
  } else if (StrEqualNoCaseN(subject, WView(u"Re:"), 3)) {
    subject.remove_prefix(std::min<std::size_t>(3, subject.size()));
  }
  while (!subject.empty() && subject.front() == u' ') subject.remove_prefix(1);
  reply.Subject = WStr(reSubject) + WStr(subject);
}

ComposeWindows::ComposeWindows(ComposeServices services, MailBoxTable& table, AppSettings& settings, MailList& list,
                               const std::string& dataDir)
    : s_(services), table_(table), settings_(settings), list_(list), dataDir_(dataDir) {}

ComposeWindows::~ComposeWindows() {
  s_.loop.killTimer(reinterpret_cast<WindowId>(this), kEditorPoll);
}

ComposeBodyOptions ComposeWindows::BodyOptions() const {
  ComposeBodyOptions o;
  o.Wrap.QuotationChar = settings_.QuotationChar;
  o.Wrap.WordBreakSize = settings_.WordBreakSize;
  o.Wrap.QuotationBreak = settings_.QuotationBreak;
  o.Wrap.Bura = settings_.Bura;
  o.Wrap.Oida = settings_.Oida;
  o.Wrap.sBura = settings_.sBura;
  o.Wrap.sOida = settings_.sOida;
  o.BodyCharset = settings_.BodyCharset;
  o.BodyEncoding = settings_.BodyEncoding;
  return o;
}

const MailBox* ComposeWindows::AccountOf(const MailItem& item) const {
  const int account = table_.FindMailBoxByName(item.MailBoxName);
  return account >= kFirstAccount ? &table_[account] : nullptr;
}

MessageAnswer ComposeWindows::Ask(const MessageRequest& request) {
  ModalCounter::Scope modal(s_.modal);
  return s_.messages.show(request);
}

void ComposeWindows::ShowMain() {
  if (host_) host_->ShowMain();
}

void ComposeWindows::SetFirstBody(MailItem& item, const MailItem* source) const {
  const MailBox* account = AccountOf(item);
  const WStr signature = account && account->Signature ? *account->Signature : WStr();
  WStr text;
  if (source && source->Body && item.Mark == 1) {
    const BodyTextResult shown = BodyText(*source, kBodyDecoded);
    text = ExpandReplyHeader(settings_.ReHeader, *source);
    text += u"\r\n";
    text += QuoteText(shown.Text.value_or(WStr()), settings_.QuotationChar);
    if (!signature.empty()) text += u"\r\n" + signature;
  } else if (!signature.empty()) {
    text = u"\r\n" + signature;
  } else {
    return;
  }
  SetInitialBody(item, text, BodyOptions());
}

int ComposeWindows::OpenCompose(int mode, int box, const ItemPtr& item, bool replyAll) {
  if (view_) {
    if (outsideEditActive_) return 0;
    view_->Show();
    if (!Close(true)) return 1;
  }
  const bool shift = host_ && host_->ShiftHeld();

  ItemPtr edited;
  switch (mode) {
    case kComposeEdit:
      if (!item) return 0;
      edited = item;
      break;
    case kComposeNew:
      edited = item ? CopyItem(*item) : std::make_shared<MailItem>();
      edited->Download = 1;
      if (!s_.dialogs.SendInformation(*edited)) return 0;
      if (!edited->Body) SetFirstBody(*edited, nullptr);
      break;
    case kComposeReply:
      if (!item) return 0;
      edited = std::make_shared<MailItem>();
      edited->Download = 1;
      FillReplyFields(*edited, *item, table_, box, replyAll, settings_.ReSubject);
      edited->Mark = item->Body ? 1 : 0;
      if (!s_.dialogs.SendInformation(*edited)) return 0;
      SetFirstBody(*edited, item.get());
      edited->Mark = 0;
      break;
    default:
      return 0;
  }
  return OpenItem(std::move(edited), shift);
}

int ComposeWindows::OpenItem(ItemPtr item, bool shift) {
  std::unique_ptr<ComposeView> view = s_.windows.Create();
  if (!view) {
    // A new item is let go with the last holder.
    Ask({u"Derur", u"初期化に失敗しました", MessageIcon::Error, MessageButtons::Ok, MessageAnswer::Ok});
    return 0;
  }
  view_ = std::move(view);
  item_ = std::move(item);
  view_->SetWordBreak(settings_.EditWordBreakFlag == 1);
  view_->SetTitle(TitleText(*item_));
  view_->SetHeader(HeaderText(*item_));
  // No cut: the whole body is edited and stored again.
  view_->SetText(ToControlText(EditableBodyText(*item_)));
  item_->EditWnd = this;

  const bool outside = (settings_.DefEditApp == 1 && !shift) || (settings_.DefEditApp == 0 && shift);
  if (outside) {
    view_->Hide();
    // Started from the loop, once, after the opening call has returned.
    s_.loop.post([this, item = item_] {
      if (view_ && item_ == item && !outsideEditActive_) StartOutsideEditor();
    });
    return 2;
  }
  view_->Show();
  return 1;
}

bool ComposeWindows::OpenComposeFromText(const WStr& text) { return FromText(text, MailtoOrigin::CommandLine); }

bool ComposeWindows::OpenComposeFromLink(const WStr& text) { return FromText(text, MailtoOrigin::ReceivedMessage); }

bool ComposeWindows::FromText(const WStr& text, MailtoOrigin origin) {
  if (fromTextActive_) return false;
  fromTextActive_ = true;
  MailItem templ;
  ParseMailto(text, templ, origin);
  const int opened = OpenCompose(kComposeNew, -1, std::make_shared<MailItem>(std::move(templ)), false);
  fromTextActive_ = false;
  return opened != 0;
}

WStr ComposeWindows::TitleText(const MailItem& item) {
  if (!Present(item.Subject)) return kTitle;
  WStr title = WStr(kTitle) + u" - [" + Value(item.Subject) + u"]";
  return CopyMax(title, 257);
}

WStr ComposeWindows::HeaderText(const MailItem& item) {
  WStr text = u"ｱｶｳﾝﾄ: " + Value(item.MailBoxName);
  text += u"\r\n宛先: " + Value(item.To);
  if (item.Cc) text += FormatAddressList(u"Cc", *item.Cc);
  if (item.Bcc) text += FormatAddressList(u"Bcc", *item.Bcc);
  text += u"\r\n件名: " + Value(item.Subject);
  if (item.Attach) text += FormatAttachList(*item.Attach);
  return text;
}

void ComposeWindows::RefreshHeader() {
  if (!view_ || !item_) return;
  view_->SetTitle(TitleText(*item_));
  view_->SetHeader(HeaderText(*item_));
}

void ComposeWindows::SendBoxRowChanged() {
  if (item_ && list_.ShownIndex() == kSendBox && list_.RowOf(item_.get()) >= 0) list_.RedrawRow(item_);
}

bool ComposeWindows::Command(int id) {
  if (!view_ || !item_) return false;
  switch (id) {
    case kComposeSendNow: SendNowCommand(); break;
    case kComposeSave:
      if (StoreComposedText(false, false)) FinishCompose(false, true);
      break;
    case kComposeSendInfo:
      if (s_.dialogs.SendInformation(*item_)) {
        RefreshHeader();
        SendBoxRowChanged();
      }
      break;
    case kComposeEncoding: s_.dialogs.Encoding(*item_); break;
    case kComposeAttachments:
      if (s_.dialogs.Attachments(*item_)) {
        item_->Multipart = Present(item_->Attach) ? 1 : 0;
        RefreshHeader();
        SendBoxRowChanged();
      }
      break;
    case kComposeClose: Close(true); break;
    case kComposeStoreAndClose: StoreAndClose(false); break;
    case kComposeUndo:
    case kComposeCut:
    case kComposeCopy:
    case kComposePaste:
    case kComposeEditSelectAll: view_->EditCommand(id); break;
    case kComposePasteFile: PasteFile(); break;
    case kComposeWordBreak:
      settings_.EditWordBreakFlag = settings_.EditWordBreakFlag == 1 ? 0 : 1;
      view_->SetWordBreak(settings_.EditWordBreakFlag == 1);
      break;
    default: return false;
  }
  return true;
}

void ComposeWindows::SendNowCommand() {
  if (Ask({kSendNowCaption, u"送信してもよろしいですか？", MessageIcon::Question, MessageButtons::YesNo,
           MessageAnswer::Yes}) != MessageAnswer::Yes)
    return;
  if (host_ && host_->Busy()) {
    Ask({u"ｴﾗｰ", u"他の送受信を行っている時は送信できません", MessageIcon::Error, MessageButtons::Ok,
         MessageAnswer::Ok});
    return;
  }
  if (!view_ || !item_ || !StoreComposedText(false, false)) return;
  // Marked for sending, so that a send run finds it when this one cannot start.
  item_->Mark = kMarkSend;
  SendBoxRowChanged();
  FinishCompose(true, true);
}

void ComposeWindows::PasteFile() {
  FileChoice choice;
  choice.title = u"ﾌｧｲﾙから貼り付け";
  choice.filters = {u"ﾃｷｽﾄ ﾌｧｲﾙ (*.txt)", u"すべてのﾌｧｲﾙ (*.*)"};
  std::optional<WStr> path = s_.files.choose(choice);
  if (!path || path->empty() || !view_) return;
  s_.view.setWaitCursor(true);
  ReadResult read = s_.fs.readAll(WideToUtf8(*path));
  s_.view.setWaitCursor(false);
  if (read.status != ReadStatus::Ok) {
    Ask({u"Derur", u"ﾌｧｲﾙｵｰﾌﾟﾝに失敗しました", MessageIcon::Error, MessageButtons::Ok, MessageAnswer::Ok});
    return;
  }
  WStr text = SystemCodePage::ToWide(read.data);
  std::erase(text, u'\0');
  view_->ReplaceSelection(ToControlText(text));
}

void ComposeWindows::FilesDropped(const std::vector<WStr>& paths) {
  if (!item_) return;
  WStr attach = Value(item_->Attach);
  bool changed = false;
  for (const WStr& path : paths) {
    if (path.empty() || s_.fs.isFolder(WideToUtf8(path))) continue;
    if (!AttachPathAllowed(path)) {
      Ask({u"ｴﾗｰ", kAttachPathRefused, MessageIcon::Error, MessageButtons::Ok, MessageAnswer::Ok});
      continue;
    }
    // An equal entry goes first, as the attachment dialog does.
    std::vector<WStr> entries;
    std::size_t pos = 0;
    while (pos < attach.size()) {
      WStr entry;
      pos = CopyUntil(attach, pos, u'|', &entry);
      if (!entry.empty() && entry != path) entries.push_back(entry);
    }
    entries.push_back(path);
    attach.clear();
    for (const WStr& e : entries) {
      if (!attach.empty()) attach += u'|';
      attach += e;
    }
    changed = true;
  }
  if (!changed) return;
  item_->Attach = attach;
  item_->Multipart = 1;
  RefreshHeader();
  SendBoxRowChanged();
}

bool ComposeWindows::AskAboutChar(WView stored, int index, const WStr& text) {
  if (Ask({u"Derur", text, MessageIcon::Warning, MessageButtons::YesNo, MessageAnswer::No}) == MessageAnswer::Yes)
    return true;
  if (view_) {
    std::size_t end = static_cast<std::size_t>(index) + 1;
    if (end < stored.size() && IsHighSurrogate(stored[end - 1]) && IsLowSurrogate(stored[end])) ++end;
    view_->Show();
    const TextPositions positions(stored);
    view_->Select(positions.ToControl(static_cast<std::size_t>(index)), positions.ToControl(end));
  }
  return false;
}

bool ComposeWindows::StoreComposedText(bool takenBack, bool noQuestions) {
  if (!item_) return false;
  const ComposeBodyOptions options = BodyOptions();
  WStr text;
  bool toUtf8 = false;
  if (!takenBack) {
    text = FromControlText(view_ ? view_->Text() : WStr());
    const WStr bodyCharset = EffectiveBodyCharset(*item_, options);
    if (!noQuestions) {
      const WStr headCharset = Present(item_->HeadCharset) ? Value(item_->HeadCharset) : settings_.HeadCharset;
      const int vendor = FindDependentChar(text, headCharset, bodyCharset);
      if (vendor >= 0 && !AskAboutChar(text, vendor, u"機種依存文字が存在しますがよろしいですか？")) return false;
    }
    // Never a silent "?": what the charset cannot carry goes as UTF-8.
    const int unheld = FirstUnheldChar(text, bodyCharset);
    if (unheld >= 0) {
      if (!noQuestions &&
          !AskAboutChar(text, unheld,
                        u"本文の文字ｺｰﾄﾞ (" + bodyCharset + u") で送れない文字が存在します\nUTF-8 で送信してもよろしいですか？"))
        return false;
      toUtf8 = true;
    }
    if (!noQuestions && !Present(item_->Subject)) {
      if (!s_.dialogs.SendInformation(*item_)) return false;
      RefreshHeader();
    }
  }

  s_.view.setWaitCursor(true);
  if (!takenBack) {
    if (toUtf8) {
      item_->BodyCharset = u"UTF-8";
      // UTF-8 needs an 8-bit-clean form on the wire.
      item_->BodyEncoding = options.BodyEncoding >= 2 ? options.BodyEncoding : 2;
    }
    StoreComposedBody(*item_, text, options);
  }
  MailBox& sendBox = table_[kSendBox];
  const bool added = !ItemIsInBox(sendBox, item_.get());
  if (added) {
    AppendItem(sendBox, item_);
    if (list_.ShownIndex() == kSendBox) {
      list_.AppendRow(item_, false);
      if (host_) host_->RefreshCounts();
    }
  }
  s_.view.setWaitCursor(false);

  if (!noQuestions) {
    if (settings_.SelectSendBox == 1 && list_.ShownIndex() != kSendBox && host_) host_->ShowBox(kSendBox);
    if (list_.ShownIndex() == kSendBox) {
      const int row = list_.RowOf(item_.get());
      if (row >= 0) {
        list_.RedrawRow(item_);
        list_.SelectOnly(row);
        list_.ScrollToRow(item_);
      }
      ShowMain();
    }
  } else if (!added) {
    SendBoxRowChanged();
  }
  return true;
}

void ComposeWindows::FinishCompose(bool sendNow, bool showMain) {
  ItemPtr item = item_;
  item->EditWnd = nullptr;
  item->EditProcess = 0;
  if (settings_.AutoSave == 1) WriteMailBoxFile(s_.fs, dataDir_ + "SendBox.dat", table_[kSendBox], kSaveFull);
  item_.reset();
  DropWindow();
  if (showMain) ShowMain();
  // The send-now run looks again whether the program is idle; when it is
  // not, the item keeps its send mark for the next send run.
  if (sendNow && host_) host_->SendNow(item);
}

void ComposeWindows::DropWindow() {
  s_.loop.killTimer(reinterpret_cast<WindowId>(this), kEditorPoll);
  if (view_) view_->Hide();
  view_.reset();
  outsideEditActive_ = false;
  editor_ = Process{};
}

bool ComposeWindows::Close(bool byUser) {
  if (!view_) return true;
  if (item_ && view_->Modified() && !outsideEditActive_) {
    if (Ask({kTitle, u"編集をｷｬﾝｾﾙしてもよろしいですか？", MessageIcon::Warning, MessageButtons::YesNo,
             MessageAnswer::No}) != MessageAnswer::Yes)
      return false;
    if (!view_) return true;  // closed meanwhile (the exit stored it)
  }
  if (item_) {
    item_->EditWnd = nullptr;
    if (outsideEditActive_) StopOutsideEditor(true);
    item_->EditProcess = 0;
    // A new message that was never stored goes; a SendBox item stays as
    // it was stored last.
    item_.reset();
  }
  DropWindow();
  if (byUser) ShowMain();
  return true;
}

void ComposeWindows::StoreAndClose(bool noQuestions) {
  if (!item_) {
    DropWindow();
    return;
  }
  bool takenBack = false;
  if (outsideEditActive_) {
    s_.loop.killTimer(reinterpret_cast<WindowId>(this), kEditorPoll);
    TakeBackText();
    item_->EditProcess = 0;
    editor_ = Process{};
    outsideEditActive_ = false;
    takenBack = true;
  }
  if (StoreComposedText(takenBack, noQuestions)) FinishCompose(false, false);
}

void ComposeWindows::CloseAll() {
  if (host_) host_->CloseView();
  if (view_) StoreAndClose(true);
}

std::string ComposeWindows::EditFilePath() const {
  return dataDir_ + "$dudo_edit." + WideToUtf8(settings_.EditFileSuffix);
}

void ComposeWindows::StartOutsideEditor() {
  if (host_) host_->CloseView();
  outsideEditActive_ = true;
  const std::string path = EditFilePath();
  const std::string data = SystemCodePage::ToNarrow(EditableBodyText(*item_));
  bool started = s_.fs.writeAtomic(path, data);
  if (started) {
    if (!settings_.EditApp.empty()) {
      std::vector<std::string> argv{WideToUtf8(settings_.EditApp)};
      for (std::string& a : ExpandCommandTemplate(settings_.EditAppCmdLine, path)) argv.push_back(std::move(a));
      editor_ = s_.launcher.start(argv);
    } else {
      // An association gives no process to wait for: the window falls back.
      s_.launcher.openWithAssociation(path);
      editor_ = Process{};
    }
    started = editor_.started();
  }
  if (!started) {
    s_.fs.remove(path);
    outsideEditActive_ = false;
    if (view_) view_->Show();
    return;
  }
  item_->EditProcess = editor_.pid;
  s_.loop.setTimer(reinterpret_cast<WindowId>(this), kEditorPoll, kEditorPollMs, [this] { PollOutsideEditor(); });
}

void ComposeWindows::PollOutsideEditor() {
  if (!outsideEditActive_ || !item_) {
    s_.loop.killTimer(reinterpret_cast<WindowId>(this), kEditorPoll);
    return;
  }
  if (s_.launcher.running(editor_)) return;
  s_.loop.killTimer(reinterpret_cast<WindowId>(this), kEditorPoll);
  item_->EditProcess = 0;
  editor_ = Process{};
  TakeBackText();
  outsideEditActive_ = false;
  if (StoreComposedText(true, false)) {
    FinishCompose(false, true);
  } else if (view_) {
    view_->Show();
  }
}

void ComposeWindows::TakeBackText() {
  const std::string path = EditFilePath();
  ReadResult read = s_.fs.readAll(path);
  if (read.status == ReadStatus::Ok && item_) {
    WStr text = SystemCodePage::ToWide(read.data);
    const ComposeBodyOptions options = BodyOptions();
    if (FirstUnheldChar(text, EffectiveBodyCharset(*item_, options)) >= 0) {
      item_->BodyCharset = u"UTF-8";
      item_->BodyEncoding = options.BodyEncoding >= 2 ? options.BodyEncoding : 2;
    }
    StoreComposedBody(*item_, text, options);
    if (view_) view_->SetText(ToControlText(EditableBodyText(*item_)));
  }
  s_.fs.remove(path);
}

void ComposeWindows::StopOutsideEditor(bool removeFile) {
  s_.loop.killTimer(reinterpret_cast<WindowId>(this), kEditorPoll);
  if (removeFile) s_.fs.remove(EditFilePath());
  editor_ = Process{};
  outsideEditActive_ = false;
}

}  // namespace derur
