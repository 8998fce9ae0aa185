#include <windows/view_window.h>

#include <functional>
#include <string_view>

#include <dialogs/find_dialog.h>
#include <message/address_list.h>
#include <message/command_template.h>
#include <message/quoting.h>
#include <store/body_text.h>
#include <store/file_names.h>
#include <text/code_page.h>
#include <text/text_utils.h>
#include <text/utf8.h>

namespace derur {
namespace {

const WStr kNotInList = u"一覧からﾒｰﾙが見つかりません";
const WStr kShowFailed = u"表示に失敗しました";
const WStr kSaveFailed = u"保存に失敗しました";
const WStr kSaveTemplate = u"From: %f\r\nTo: %t\r\nCc: %c\r\nSubject: %s\r\nDate: %d\r\nMessage-ID: %i\r\n\r\n";

WStr Widen(const std::string& s) { return WStr(s.begin(), s.end()); }

// At most n units, never ending inside a surrogate pair.
WStr Cut(WStr text, std::size_t n) {
  if (text.size() <= n) return text;
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  text.resize(n);
  return text;
}

std::size_t BodyHash(const MailItem& item) {
  return item.Body ? std::hash<std::string_view>{}(*item.Body) : 0;
}

bool IsHtml(const MimePart& part) {
  if (!part.ContentType) return false;
  std::string_view type = *part.ContentType;
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  return StrEqualNoCase(type, "text/html");
}

// The commands that work on the window alone, also after the item left the list.
bool WindowOnly(int id) {
  switch (id) {
    case 1: case 40012: case 40044: case 40010: case 40026: case 40078:
    case kCmdLineUp: case kCmdLineDown: case kCmdKeyNothing: case kCmdShiftSpace:
      return true;
    default:
      return false;
  }
}

}  // namespace

WStr ViewTitle(const MailBox& box, const MailItem& item) {
  WStr title = u"ﾒｰﾙ表示 - ";
  title += IsEmpty(box.Name) ? WStr(u"名称未設定") : *box.Name;
  if (!IsEmpty(item.MailBoxName))
    title += u" (" + WStr(*item.MailBoxName) + u")";
  else if (item.No != 0)
    title += u" - [" + Widen(std::to_string(item.No)) + u" 件目]";
  return Cut(std::move(title), 256);
}

WStr ViewHeaderText(const MailItem& item, const OptW& ownAddress, bool showDate) {
  WStr text = u"差出人: ";
  if (item.From) text += *item.From;
  text += u"\r\n件名: ";
  if (item.Subject) text += *item.Subject;
  if (item.To) {
    const WStr to(*item.To);
    WStr first;
    const std::size_t next = ExtractAddress(to, 0, first);
    if (!first.empty()) {
      const bool further = ListAddresses(WView(to).substr(next)).size() > 0;
      if (further || IsEmpty(ownAddress) || !StrEqualNoCase(first, *ownAddress))
        text += FormatAddressList(u"To", to);
    }
  }
  if (!IsEmpty(item.Cc)) text += FormatAddressList(u"Cc", *item.Cc);
  if (!IsEmpty(item.Bcc)) text += FormatAddressList(u"Bcc", *item.Bcc);
  if (showDate) {
    text += u"\r\n日付: ";
    if (item.Date) text += *item.Date;
  }
  return text;
}

ViewWindow::ViewWindow(ViewServices services, MailBoxTable& table, AppSettings& settings, MailList& list,
                       std::string dataDir)
    : s_(services), table_(table), settings_(settings), list_(list), dataDir_(std::move(dataDir)) {}

ViewWindow::~ViewWindow() {
  if (host_) host_->Destroy();
}

MessageAnswer ViewWindow::Ask(const WStr& caption, const WStr& text, MessageIcon icon, MessageButtons buttons,
                              MessageAnswer defaultAnswer) {
  ModalCounter::Scope open(s_.modal);
  return s_.messages.show(MessageRequest{caption, text, icon, buttons, defaultAnswer});
}

int ViewWindow::ShownBox() const {
  if (!boxRecord_) return -1;
  for (int i = 0; i < table_.BoxCount(); ++i)
    if (&table_[i] == boxRecord_) return i;
  return -1;
}

ItemPtr ViewWindow::ShownItem() const {
  ItemPtr item = item_.lock();
  if (!item || !boxRecord_) return nullptr;
  // A row of the list showing that box is an item of it: no scan of the box,
  // which a search through a long list would make once per message.
  if (list_.ShownBox() == boxRecord_ && list_.RowOf(item.get()) >= 0) return item;
  const int box = ShownBox();
  if (box < 0 || !ItemIsInBox(table_[box], item.get())) return nullptr;
  return item;
}

void ViewWindow::Remember(const ItemPtr& item, int box) {
  item_ = item;
  boxRecord_ = box >= 0 && box < table_.BoxCount() ? &table_[box] : nullptr;
}

bool ViewWindow::BodyChanged(const MailItem& item) const {
  const std::size_t size = item.Body ? item.Body->size() : 0;
  return size != bodySize_ || BodyHash(item) != bodyHash_;
}

void ViewWindow::MarkOpened(MailItem& item) {
  if (item.Status >= kStateUnopened && item.Status <= kMarkDelete) {
    item.Status = kStateOpened;
    if (item.Mark != kMarkDownload && item.Mark != kMarkDelete) item.Mark = item.Status;
  }
}

bool ViewWindow::Open(int box, const ItemPtr& item, bool shift) {
  if (!item) return false;
  const bool outside = (settings_.DefViewApp == 1) != shift;
  if (outside) {
    if (OutsideViewer(box, item)) {
      MarkOpened(*item);
      list_.RedrawRow(item);
      s_.hooks.RefreshMain();
    } else {
      Ask(u"ｴﾗｰ", kShowFailed, MessageIcon::Error, MessageButtons::Ok, MessageAnswer::Ok);
    }
    return false;
  }
  if (!item->Body) return false;
  const bool made = host_ == nullptr;
  if (made) {
    host_ = s_.hooks.MakeWindow();
    if (!host_) return false;
    host_->SetWrap(settings_.WordBreakFlag == 1);
  }
  Remember(item, box);
  Show(item, kBodyDecoded);
  host_->ShowAndRaise();
  return true;
}

void ViewWindow::ShowHeader(const MailItem& item) {
  const int box = ShownBox();
  OptW own;
  if (box >= 0) {
    own = table_[box].MailAddress;
    if (box == kSaveBox && !IsEmpty(item.MailBoxName)) {
      const int account = table_.FindMailBoxByName(OptW(*item.MailBoxName));
      own = account >= kFirstAccount ? table_[account].MailAddress : OptW();
    }
  }
  header_ = ViewHeaderText(item, own, settings_.ViewShowDate == 1);
  if (host_) host_->SetHeader(header_, HeaderLines());
}

void ViewWindow::Show(const ItemPtr& item, int mode) {
  if (!item || !item->Body || !host_) return;
  host_->SetWaitCursor(true);
  // The box the list shows now is the one the view follows from here.
  const int box = list_.ShownBox() ? list_.ShownIndex() : ShownBox();
  Remember(item, box);
  MarkOpened(*item);
  list_.RedrawRow(item);
  title_ = box >= 0 ? ViewTitle(table_[box], *item) : WStr(u"ﾒｰﾙ表示");
  host_->SetTitle(title_);
  ShowHeader(*item);
  s_.hooks.RefreshMain();

  mode_ = mode;
  BodyTextResult body = BodyText(*item, mode);
  parts_ = std::move(body.Parts);
  textPart_ = body.TextPart;
  bodySize_ = item->Body->size();
  bodyHash_ = BodyHash(*item);
  text_ = body.Text ? std::move(*body.Text) : WStr();
  if (mode == kBodyDecoded && textPart_ >= 0 && IsHtml(parts_[static_cast<std::size_t>(textPart_)]))
    text_ = s_.hooks.HtmlToText(text_);
  entries_ = s_.attachments.Entries(ShownMessage{box, *item, mode_, parts_, textPart_});
  searchPos_ = WStr::npos;
  links_ = FindLinks(text_);
  host_->SetText(text_);
  host_->MenusChanged();
  host_->SetWaitCursor(false);
}

ViewMenuFacts ViewWindow::MenuFacts() const {
  ViewMenuFacts facts;
  const int box = ShownBox();
  const ItemPtr item = item_.lock();
  facts.marksAllowed = box >= kFirstAccount && !s_.hooks.Executing(box);
  facts.mark = item ? item->Mark : 0;
  facts.hasSelection = host_ && host_->SelectionEnd() > host_->SelectionStart();
  facts.sendBoxShown = list_.ShownIndex() == kSendBox;
  facts.wrap = settings_.WordBreakFlag == 1;
  facts.showDate = settings_.ViewShowDate == 1;
  return facts;
}

void ViewWindow::Refresh() {
  if (!host_) return;
  ItemPtr item = ShownItem();
  if (!item) return;
  // A run may have rebuilt the body: its parts and text are taken again.
  if (item->Body && BodyChanged(*item))
    Show(item, mode_);
  else
    host_->MenusChanged();
}

bool ViewWindow::Command(int id) {
  const bool known = (id >= kCmdFirstAttachment && id <= kCmdLastAttachment) || id == kCmdSourceView ||
                     id == kCmdAttachmentView || id == kCmdDeleteAttachments || id == kCmdSpace ||
                     id == kCmdShiftSpace || id == kCmdCtrlSpace || id == 1;
  bool listed = known;
  for (ViewMenu menu : {ViewMenu::File, ViewMenu::Edit})
    for (const MenuRow& row : ViewMenuRows(menu))
      if (row.command == id && id != 0) listed = true;
  for (const KeyRow& key : ViewKeys())
    if (key.command == id) listed = true;
  if (!listed) return false;
  if (!host_) return true;

  // Escape while a search goes through the messages stops it, and does not close.
  if (searching_ && id == 40012) {
    searching_ = false;
    ++searchGeneration_;
    return true;
  }
  ItemPtr item;
  if (!WindowOnly(id)) {
    item = ShownItem();
    if (!item) {
      Ask(u"ｴﾗｰ", kNotInList, MessageIcon::Error, MessageButtons::Ok, MessageAnswer::Ok);
      return true;
    }
  }
  switch (id) {
    case 1: case 40012: Close(true); break;
    case 40044: host_->Copy(); break;
    case 40010: host_->SelectAll(); break;
    case 40026:
      settings_.WordBreakFlag = settings_.WordBreakFlag == 1 ? 0 : 1;
      host_->SetWrap(settings_.WordBreakFlag == 1);
      host_->MenusChanged();
      break;
    case 40078: {
      settings_.ViewShowDate = settings_.ViewShowDate == 1 ? 0 : 1;
      if (ItemPtr shown = item_.lock()) ShowHeader(*shown);
      host_->MenusChanged();
      break;
    }
    case kCmdLineUp: host_->ScrollLines(-1); break;
    case kCmdLineDown: host_->ScrollLines(1); break;
    case kCmdKeyNothing: break;
    case kCmdShiftSpace: host_->PageUp(); break;
    case kCmdSpace:
      if (!host_->PageDown()) Navigate(40014);
      break;
    case kCmdCtrlSpace: Navigate(40014); break;
    case 40006: SetMark(kMarkDownload); break;
    case 40007: SetMark(kMarkDelete); break;
    case 40013: case 40042: case 40015: case 40041: case 40014: Navigate(id); break;
    case 40088: FindStart(false); break;
    case 40090: FindStart(true); break;
    case 40028: Reply(false); break;
    case 40068: Reply(true); break;
    case 40087: s_.addressInfo.Show(ShownBox(), item); break;
    case 40085:
      if (!SaveItemText("", ShownBox(), item, kSaveTemplate))
        Ask(u"ｴﾗｰ", kSaveFailed, MessageIcon::Error, MessageButtons::Ok, MessageAnswer::Ok);
      break;
    case 40129:
      if (!OutsideViewer(ShownBox(), item))
        Ask(u"ｴﾗｰ", kShowFailed, MessageIcon::Error, MessageButtons::Ok, MessageAnswer::Ok);
      else if (settings_.ViewAppClose == 1)
        Close(true);
      break;
    default: AttachmentCommand(id); break;
  }
  return true;
}

void ViewWindow::SetMark(int mark) {
  const int box = ShownBox();
  if (box < kFirstAccount || s_.hooks.Executing(box)) return;
  ItemPtr item = ShownItem();
  if (!item) return;
  item->Mark = item->Mark == mark ? item->Status : mark;
  list_.RedrawRow(item);
  s_.hooks.RefreshMain();
  host_->MenusChanged();
}

void ViewWindow::Navigate(int command) {
  if (list_.ShownIndex() == kSendBox) return;
  ItemPtr item = ShownItem();
  if (!item) return;
  const int row = list_.RowOf(item.get());
  if (row < 0) return;
  int to = -1;
  switch (command) {
    case 40013: case 40042: to = list_.NextRowWithBody(row); break;
    case 40015: case 40041: to = list_.PreviousRowWithBody(row); break;
    case 40014:
      to = list_.FirstUnopenedRow(row + 1);
      if (to < 0) {
        to = list_.FirstUnopenedRow(0);
        if (to > row) to = -1;
      }
      break;
    default: break;
  }
  if (to < 0) return;
  MoveTo(to, command == 40014);
}

bool ViewWindow::MoveTo(int row, bool nextUnread) {
  ItemPtr item = list_.ItemOfRow(row);
  list_.BeginSelectionChange();
  list_.SelectOnly(row);
  list_.EndSelectionChange();
  list_.ScrollToRow(item);
  Show(item, kBodyDecoded);
  if (nextUnread) s_.hooks.ViewShown();
  return true;
}

void ViewWindow::Reply(bool all) {
  ItemPtr item = ShownItem();
  if (!item) return;
  if (s_.windows.OpenCompose(2, ShownBox(), item, all) == 1 && host_) host_->Hide();
}

void ViewWindow::AttachmentCommand(int id) {
  ItemPtr item = ShownItem();
  if (!item) return;
  // Offsets belong to the body they came from: a changed body is parsed
  // and its entries built again before any of them is used.
  if (BodyChanged(*item)) {
    Show(item, mode_);
    return;
  }
  bool offered = false;
  for (const AttachmentEntry& entry : entries_)
    if (entry.command == id && !entry.greyed) offered = true;
  if (!offered) return;
  host_->SetWaitCursor(true);
  const AttachmentOutcome outcome =
      s_.attachments.Command(id, ShownMessage{ShownBox(), *item, mode_, parts_, textPart_});
  if (host_) host_->SetWaitCursor(false);
  if (!host_) return;
  switch (outcome) {
    case AttachmentOutcome::Done: break;
    case AttachmentOutcome::ShowSource: Show(item, kBodySource); break;
    case AttachmentOutcome::ShowDecoded: Show(item, kBodyDecoded); break;
    case AttachmentOutcome::ShowAgain:
      list_.RedrawRow(item);
      Show(item, kBodyDecoded);
      break;
    case AttachmentOutcome::Failed:
      Ask(u"ｴﾗｰ", kSaveFailed, MessageIcon::Error, MessageButtons::Ok, MessageAnswer::Ok);
      break;
  }
}

void ViewWindow::Close(bool showMain) {
  if (!host_) return;
  ++searchGeneration_;
  searching_ = false;
  ViewHost* host = host_;
  host_ = nullptr;
  parts_.clear();
  entries_.clear();
  links_.clear();
  text_.clear();
  if (showMain) s_.hooks.ShowMain();
  host->Destroy();
}

void ViewWindow::CloseWithoutMain() { Close(false); }

// --- Links

void ViewWindow::DoubleClickAt(std::size_t pos) {
  if (!host_ || pos >= text_.size()) return;
  // The word under the pointer, as far as the blanks around it.
  std::size_t start = pos;
  auto blank = [](char16_t c) { return c == 0 || c == u'\r' || c == u'\n' || c == u' '; };
  if (blank(text_[pos])) return;
  while (start > 0 && !blank(text_[start - 1])) --start;
  Link link = LinkAt(text_, start, pos + 1);
  if (link.kind != LinkKind::None) OpenLink(link);
}

void ViewWindow::OpenLink(const Link& link) {
  if (!host_ || link.kind == LinkKind::None) return;
  host_->Select(link.start, link.start);
  OpenLinkText(link);
}

void ViewWindow::OpenLinkText(const Link& link) {
  if (link.kind == LinkKind::Web) {
    const WStr& app = settings_.URLApp;
    // The old default names a program no desktop here has.
    if (!app.empty() && !StrEqualNoCase(WView(app), WView(u"iexplore.exe")))
      s_.launcher.start({WideToUtf8(app), WideToUtf8(link.text)});
    else
      s_.launcher.openWithAssociation(WideToUtf8(link.text));
    return;
  }
  // A link of a message: its attach parameter never names a file of ours.
  if (s_.windows.OpenComposeFromLink(link.text) && host_) host_->Hide();
}

// --- Find

void ViewWindow::Find(bool next) {
  if (!host_) return;
  FindStart(next);
}

void ViewWindow::FindStart(bool next) {
  if (list_.ShownIndex() == kSendBox || !host_) return;
  if (!ShownItem()) {
    Ask(u"ｴﾗｰ", kNotInList, MessageIcon::Error, MessageButtons::Ok, MessageAnswer::Ok);
    return;
  }
  ++searchGeneration_;
  searching_ = false;
  if (!next || IsEmpty(searchText_)) {
    const std::size_t a = host_->SelectionStart(), b = host_->SelectionEnd();
    if (b > a && b <= text_.size()) {
      WStr selected = text_.substr(a, b - a);
      selected = selected.substr(0, selected.find_first_of(u"\r\n"));
      if (!selected.empty()) searchText_ = std::move(selected);
    }
    FindDialog dialog(settings_, searchText_, s_.messages);
    if (!s_.dialogs.Run(dialog) || !host_) return;
  }
  if (FindInShown(false)) return;
  if (settings_.AllFind != 1) {
    if (!FindInShown(true)) NotFound();
    return;
  }
  searching_ = true;
  const std::uint64_t generation = searchGeneration_;
  s_.loop.post([this, generation] { FindStep(generation); });
}

bool ViewWindow::FindInShown(bool fromStart) {
  if (!host_ || IsEmpty(searchText_)) return false;
  std::size_t pos = 0;
  if (!fromStart) {
    pos = host_->SelectionStart();
    if (searchPos_ != WStr::npos && pos + 1 == searchPos_) pos = searchPos_;
  }
  if (pos > text_.size()) return false;
  const std::size_t found = FindText(WView(text_).substr(pos), *searchText_, settings_.MstchCase == 1);
  if (found >= text_.size() - pos) return false;
  const std::size_t start = pos + found;
  host_->Select(start, start + searchText_->size());
  searchPos_ = start + 1;
  return true;
}

void ViewWindow::NotFound() {
  Ask(u"検索", u"\"" + *searchText_ + u"\" が見つかりません", MessageIcon::Information, MessageButtons::Ok,
      MessageAnswer::Ok);
}

// One message per turn of the loop, so input (Escape) is seen in between.
void ViewWindow::FindStep(std::uint64_t generation) {
  if (generation != searchGeneration_ || !host_ || !searching_) return;
  ItemPtr item = ShownItem();
  const int row = item ? list_.RowOf(item.get()) : -1;
  if (row < 0 || list_.ShownIndex() == kSendBox) {
    searching_ = false;
    return;
  }
  int to = list_.NextRowWithBody(row);
  if (to < 0) {
    const MessageAnswer a = Ask(u"\"" + *searchText_ + u"\" の検索",
                                u"最後まで検索しました\n初めから検索しなおしますか？", MessageIcon::Question,
                                MessageButtons::YesNo, MessageAnswer::No);
    if (generation != searchGeneration_ || !host_) return;
    if (a != MessageAnswer::Yes) {
      searching_ = false;
      return;
    }
    to = list_.NextRowWithBody(-1);
    if (to < 0) {
      searching_ = false;
      return;
    }
  }
  MoveTo(to, false);
  ItemPtr shown = item_.lock();
  if (settings_.SubjectFind == 1 && shown && shown->Subject) {
    const WStr subject(*shown->Subject);
    if (FindText(subject, *searchText_, settings_.MstchCase == 1) < subject.size()) {
      searching_ = false;
      return;
    }
  }
  if (FindInShown(false)) {
    searching_ = false;
    return;
  }
  s_.loop.post([this, generation] { FindStep(generation); });
}

// --- Files

bool ViewWindow::SaveItemText(const std::string& path, int box, const ItemPtr& item, const WStr& templ) {
  std::string target = path;
  if (target.empty()) {
    WStr name = Cut(item->Subject ? WStr(*item->Subject) : WStr(), 205);
    SafeFileName(name);
    FileChoice choice;
    choice.save = true;
    choice.title = u"名前を付けて保存";
    choice.fileName = name + u".txt";
    choice.filters = {u"ﾃｷｽﾄ ﾌｧｲﾙ (*.txt)"};
    std::optional<WStr> chosen;
    {
      ModalCounter::Scope open(s_.modal);
      chosen = s_.chooser.choose(choice);
    }
    if (!chosen) return true;
    if (box < 0 || box >= table_.BoxCount() || !ItemIsInBox(table_[box], item.get())) return false;
    target = WideToUtf8(*chosen);
  }
  BodyTextResult body = BodyText(*item, kBodyDecoded);
  std::string data = SystemCodePage::ToNarrow(ExpandReplyHeader(templ, *item));
  if (body.Text) data += SystemCodePage::ToNarrow(*body.Text);
  return s_.fs.writeAtomic(target, data, 0600);
}

bool ViewWindow::OutsideViewer(int box, const ItemPtr& item) {
  const std::string path = dataDir_ + "$dudo_view." + WideToUtf8(settings_.ViewFileSuffix);
  if (!SaveItemText(path, box, item, settings_.ViewFileHeader)) return false;
  if (settings_.ViewApp.empty()) return s_.launcher.openWithAssociation(path);
  std::vector<std::string> argv{WideToUtf8(settings_.ViewApp)};
  for (std::string& arg : ExpandCommandTemplate(settings_.ViewAppCmdLine, path)) argv.push_back(std::move(arg));
  return s_.launcher.start(argv).started();
}

}  // namespace derur
