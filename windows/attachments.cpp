#include <windows/attachments.h>

#include <cstdio>
#include <optional>

#include <dialogs/attachment_dialog.h>
#include <mime/body_builder.h>
#include <mime/md5.h>
#include <store/file_names.h>
#include <text/code_page.h>
#include <text/text_utils.h>
#include <text/utf8.h>

namespace derur {

namespace {

bool IsTextType(const OptA& type) { return !type || StartsWithNoCase(*type, "text"); }

// The type without its parameters and the blanks around it.
std::string_view BareType(std::string_view type) {
  type = type.substr(0, type.find(';'));
  while (!type.empty() && IsBlank(type.front())) type.remove_prefix(1);
  while (!type.empty() && IsBlank(type.back())) type.remove_suffix(1);
  return type;
}

bool ValidPart(const ShownMessage& shown, int n) {
  return n >= 0 && static_cast<std::size_t>(n) < shown.parts.size() && n != shown.textPart;
}

// Greyed: not the first part, and cut off by a partial download.
bool Greyed(const std::vector<MimePart>& parts, std::size_t n) { return n > 0 && !parts[n].End; }

// UTF-8 length of the code point at text[i], and how many units it takes.
std::size_t Utf8Length(WView text, std::size_t i, std::size_t& units) {
  const char16_t c = text[i];
  units = 1;
  if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
    units = 2;
    return 4;
  }
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  return 3;  // a lone surrogate goes out as U+FFFD
}

std::size_t Utf8Size(WView text) {
  std::size_t bytes = 0;
  for (std::size_t i = 0, units = 0; i < text.size(); i += units) bytes += Utf8Length(text, i, units);
  return bytes;
}

// The longest head of text that takes at most budget bytes, whole characters only.
WStr CutToBytes(WView text, std::size_t budget) {
  std::size_t bytes = 0, i = 0;
  while (i < text.size()) {
    std::size_t units = 0;
    const std::size_t length = Utf8Length(text, i, units);
    if (bytes + length > budget) break;
    bytes += length;
    i += units;
  }
  return WStr(text.substr(0, i));
}

// An extension kept through a cut, only when it is short.
constexpr std::size_t kMaxKeptExtensionBytes = 32;

WStr Hex2(unsigned char b) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  return WStr{digits[b >> 4], digits[b & 15]};
}

}  // namespace

WStr AttachmentMenuText(const MimePart& part) {
  if (part.FileName && !part.FileName->empty()) return SystemCodePage::ToWide(*part.FileName);
  if (part.ContentType) {
    const std::string_view type = std::string_view(*part.ContentType).substr(0, part.ContentType->find(';'));
    if (!type.empty()) return SystemCodePage::ToWide(type);
  }
  return u"Attach";
}

std::vector<AttachmentEntry> AttachmentEntries(const MailItem& item, int mode, const std::vector<MimePart>& parts,
                                               int textPart) {
  std::vector<AttachmentEntry> entries;
  if (parts.empty()) return entries;
  if (mode == kBodySource) {
    if (parts.size() == 1) entries.push_back({kCmdAttachmentView, u"添付表示", false});
    return entries;
  }
  if (parts.size() > 1 || (textPart == 0 && item.Multipart == 1))
    entries.push_back({kCmdSourceView, u"ｿｰｽ表示", false});
  if (parts.size() > 1) entries.push_back({kCmdDeleteAttachments, u"添付削除", false});
  bool first = true;
  // Part n is command 500 + n, so parts past 100 have no command.
  const std::size_t last = static_cast<std::size_t>(kCmdLastAttachment - kCmdFirstAttachment);
  for (std::size_t n = 0; n < parts.size() && n <= last; ++n) {
    if (static_cast<int>(n) == textPart) continue;
    if (first) entries.push_back({0, u"", false});
    first = false;
    entries.push_back({kCmdFirstAttachment + static_cast<int>(n), AttachmentMenuText(parts[n]), Greyed(parts, n)});
  }
  return entries;
}

// A leading dot hides the file, and "." or ".." is no file of the folder:
// such dots become "_". Run after the cut, which may bring two dots together.
void NoDotNames(WStr& name) {
  for (std::size_t i = 0; i < name.size(); ++i)
    if (name[i] == u'.' && (i == 0 || name[i - 1] == u'.')) name[i] = u'_';
}

WStr FitAttachmentName(WStr name, WView prefix) {
  SafeFileName(name);
  WStr clean;
  clean.reserve(name.size());
  for (char16_t c : name)
    if (c >= 0x20 && c != 0x7F) clean.push_back(c);
  if (clean.empty()) clean = u"Attach";

  const std::size_t prefixBytes = Utf8Size(prefix);
  const std::size_t budget = kMaxFileNameBytes > prefixBytes ? kMaxFileNameBytes - prefixBytes : 0;
  if (Utf8Size(clean) > budget) {
    WStr extension;
    const std::size_t dot = clean.rfind(u'.');
    if (dot != WStr::npos && dot > 0) {
      extension = clean.substr(dot);
      if (Utf8Size(extension) > kMaxKeptExtensionBytes || Utf8Size(extension) >= budget) extension.clear();
    }
    WStr stem = CutToBytes(WView(clean).substr(0, clean.size() - extension.size()), budget - Utf8Size(extension));
    // A cut that ends on dots would join them to the extension's.
    while (!extension.empty() && !stem.empty() && stem.back() == u'.') stem.pop_back();
    clean = stem + extension;
  }
  NoDotNames(clean);
  return clean;
}

AttachmentFile TakeAttachment(std::string_view body, const MimePart& part) {
  AttachmentFile file;
  file.data = DecodePartData(body, part);
  if (part.ContentType) file.contentType = SystemCodePage::ToWide(BareType(*part.ContentType));
  if (OptW extension = ExtensionOf(file.contentType)) {
    if (extension->starts_with(u'.')) extension->erase(0, 1);
    file.extension = std::move(extension);
  }
  WStr name;
  if (part.FileName && !part.FileName->empty()) {
    name = SystemCodePage::ToWide(*part.FileName);
  } else if (file.extension) {
    const Md5Digest digest = Md5(file.data);
    name = Hex2(digest[0]) + Hex2(digest[4]) + Hex2(digest[8]) + Hex2(digest[12]) + u"." + *file.extension;
  } else {
    name = file.contentType;
  }
  file.name = FitAttachmentName(std::move(name));
  return file;
}

bool DeleteAttachments(MailItem& item) {
  if (!item.Body) return false;
  const std::string type = item.ContentType ? SystemCodePage::ToNarrow(*item.ContentType) : std::string();
  const std::vector<MimePart> parts = ParseMultipart(type, *item.Body);
  for (const MimePart& part : parts) {
    if (!IsTextType(part.ContentType)) continue;
    // Still in transmission form: the stored body keeps its doubled dots.
    std::string text(PartBytes(*item.Body, part));
    item.Encoding = part.Encoding ? CompactOptW(SystemCodePage::ToWide(*part.Encoding)) : CompactOptW();
    item.ContentType = part.ContentType ? CompactOptW(SystemCodePage::ToWide(*part.ContentType)) : CompactOptW();
    item.Body = std::move(text);
    item.Attach = WView(u"_");
    return true;
  }
  return false;
}

std::vector<AttachmentEntry> Attachments::Entries(const ShownMessage& shown) {
  return AttachmentEntries(shown.item, shown.mode, shown.parts, shown.textPart);
}

AttachmentOutcome Attachments::Command(int command, const ShownMessage& shown) {
  switch (command) {
    case kCmdSourceView:
      return AttachmentOutcome::ShowSource;
    case kCmdAttachmentView:
      return AttachmentOutcome::ShowDecoded;
    case kCmdDeleteAttachments:
      return Delete(shown);
    default:
      break;
  }
  const int n = command - kCmdFirstAttachment;
  if (command < kCmdFirstAttachment || command > kCmdLastAttachment || !ValidPart(shown, n) ||
      Greyed(shown.parts, static_cast<std::size_t>(n)) || shown.mode != kBodyDecoded)
    return AttachmentOutcome::Done;
  return OpenOrSave(n, shown);
}

namespace {

// The wait cursor for as long as a scope lives.
class WaitCursor {
 public:
  explicit WaitCursor(ViewNotifier* notifier) : notifier_(notifier) {
    if (notifier_) notifier_->setWaitCursor(true);
  }
  ~WaitCursor() {
    if (notifier_) notifier_->setWaitCursor(false);
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  ViewNotifier* notifier_;
};

}  // namespace

AttachmentOutcome Attachments::OpenOrSave(int n, const ShownMessage& shown) {
  if (!shown.item.Body) return AttachmentOutcome::Done;
  std::optional<WaitCursor> wait(std::in_place, s_.notifier);
  const AttachmentFile file = TakeAttachment(*shown.item.Body, shown.parts[static_cast<std::size_t>(n)]);
  wait.reset();

  AttachmentDescription description;
  if (shown.item.From) description.from = WStr(*shown.item.From);
  description.contentType = file.contentType;
  description.size = file.data.size();
  description.fileName = file.name;
  int choice = kAttachmentSave;
  AttachmentDialog dialog(description, choice);
  if (!s_.dialogs.Run(dialog)) return AttachmentOutcome::Done;
  return choice == kAttachmentOpen ? Open(file) : Save(file);
}

AttachmentOutcome Attachments::Save(const AttachmentFile& file) {
  FileChoice choice;
  choice.save = true;
  choice.fileName = file.name;
  if (file.extension) choice.filters.push_back(u"*." + *file.extension);
  choice.filters.push_back(u"*");
  const std::optional<WStr> path = s_.chooser.choose(choice);
  if (!path || path->empty()) return AttachmentOutcome::Done;
  WaitCursor wait(s_.notifier);
  return s_.files.writeAtomic(WideToUtf8(*path), file.data) ? AttachmentOutcome::Done : AttachmentOutcome::Failed;
}

std::string Attachments::OpenedPath(const WStr& fittedName) const {
  const bool prefixed = s_.settings.AttachDelete == 1;
  const WStr name = prefixed ? kOpenedAttachmentPrefix + FitAttachmentName(fittedName, kOpenedAttachmentPrefix)
                             : fittedName;
  return s_.dataDir + WideToUtf8(s_.settings.AttachPath) + "/" + WideToUtf8(name);
}

AttachmentOutcome Attachments::Open(const AttachmentFile& file) {
  if (s_.settings.AttachWarning == 1) {
    MessageRequest question;
    question.caption = u"開く";
    question.text =
        u"添付ﾌｧｲﾙにｳｨﾙｽなどが含まれている場合、\nｺﾝﾋﾟｭｰﾀに被害を及ぼす可能性があります。\n\n実行してよろしいですか？";
    question.icon = MessageIcon::Warning;
    question.buttons = MessageButtons::YesNo;
    question.defaultAnswer = MessageAnswer::No;
    if (s_.messages.show(question) != MessageAnswer::Yes) return AttachmentOutcome::Done;
  }
  WaitCursor wait(s_.notifier);
  const std::string folder = s_.dataDir + WideToUtf8(s_.settings.AttachPath);
  if (!s_.files.isFolder(folder) && !s_.files.makeFolder(folder)) return AttachmentOutcome::Failed;
  const std::string path = OpenedPath(file.name);
  if (!s_.files.writeAtomic(path, file.data)) return AttachmentOutcome::Failed;
  return s_.launcher.openWithAssociation(path) ? AttachmentOutcome::Done : AttachmentOutcome::Failed;
}

AttachmentOutcome Attachments::Delete(const ShownMessage& shown) {
  if (shown.mode != kBodyDecoded || shown.parts.size() < 2) return AttachmentOutcome::Done;
  MessageRequest question;
  question.caption = u"削除";
  question.text = u"添付ﾌｧｲﾙを削除してもよろしいですか？";
  question.icon = MessageIcon::Warning;
  question.buttons = MessageButtons::YesNo;
  question.defaultAnswer = MessageAnswer::No;
  if (s_.messages.show(question) != MessageAnswer::Yes) return AttachmentOutcome::Done;
  return DeleteAttachments(shown.item) ? AttachmentOutcome::ShowAgain : AttachmentOutcome::Done;
}

}  // namespace derur
