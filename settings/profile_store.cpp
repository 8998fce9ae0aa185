#include <settings/profile_store.h>

#include <climits>

#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {
namespace {

WView Trimmed(WView text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// The index key of a name: ASCII letters folded, as the lookups compare.
WStr Folded(WView name) {
  WStr out(name);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// Trimmed; one leading and one trailing double quote removed.
WView Unquoted(WView value) {
  WView v = Trimmed(value);
  if (!v.empty() && v.front() == u'"') v.remove_prefix(1);
  if (!v.empty() && v.back() == u'"') v.remove_suffix(1);
  return v;
}

// The wide atol: leading white space, a sign, digits up to the first other
// character. Saturates at the int range instead of overflowing.
int ParseWideInt(WView text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long n = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    n = n * 10 + (text[i] - u'0');
    // The cap is one past INT_MAX so that INT_MIN survives the negation: -2147483648 is gathered
    // as 2147483648. Capping at each digit keeps n * 10 within long long however many digits
    // follow.
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

}  // namespace

std::int32_t NameHash(WView name) {
  // Unsigned, so that a long name wraps instead of overflowing. "A b" gives 2 * 97 + 98 = 292, the
  // same as "ab".
  std::uint32_t h = 0;
  for (char16_t c : name) {
    if (c == u' ') continue;
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    h = 2 * h + c;
  }
  return static_cast<std::int32_t>(h);
}

void TrimBlanks(WStr& text) {
  WView t = Trimmed(text);
  text = WStr(t);
}

WStr EscapeMultiline(WView text) {
  WStr out;
  out.reserve(text.size() + text.size() / 8);
  for (char16_t c : text) {
    switch (c) {
      case u'\t': out += u"\\t"; break;
      case u'\n': out += u"\\n"; break;
      // UnescapeMultiline turns \n back into CR LF, so a CR LF text returns unchanged, while a
      // bare LF comes back as CR LF.
      case u'\r': break;
      case u'\\': out += u"\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

WStr UnescapeMultiline(WView text) {
  WStr out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\\') {
      out += text[i];
      continue;
    }
    // Steps onto the escape letter, so the loop then moves past it and does not scan it again: two
    // backslashes and an n give one backslash and an n, not a line break.
    if (++i == text.size()) break;
    switch (text[i]) {
      case u'\\': out += u'\\'; break;
      case u'n': out += u"\r\n"; break;
      case u't': out += u'\t'; break;
      default: break;  // an unknown escape vanishes whole
    }
  }
  return out;
}

void ProfileStore::Free() {
  sections_.clear();
  sectionIndex_.clear();
  keyIndex_.clear();
  hasImage_ = false;
}

void ProfileStore::CreateImage() {
  Free();
  sections_.reserve(10);
  sections_.emplace_back();  // the lines before the first section header
  keyIndex_.emplace_back();
  hasImage_ = true;
}

void ProfileStore::Parse(std::string_view bytes) {
  // Converted before it is split: the second byte of a CP932 character can have the value of "[",
  // "]" or "\", which a scan over bytes would take for syntax.
  const WStr text = SystemCodePage::ToWide(bytes);
  CreateImage();
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", i);
    if (end == WStr::npos) end = text.size();
    const WView line(text.data() + i, end - i);
    const WView trimmed = Trimmed(line);
    if (trimmed.empty()) {
      // A line of blanks holds nothing.
    } else if (trimmed.front() == u'[') {
      // "[]" names nothing and a line without its "]" is no header.
      if (trimmed.size() >= 2 && trimmed.back() == u']') AddSection(trimmed.substr(1, trimmed.size() - 2));
    } else if (trimmed.front() == u'#') {
      AddEntry(static_cast<int>(sections_.size()) - 1, line, u"", true);
    } else {
      // The first "=" divides the line, so `k=a=b` has the value `a=b`. Blanks and quotes stay in
      // the value for the getters to strip; a line without "=" becomes a key with an empty value.
      std::size_t eq = line.find(u'=');
      WView key = eq == WView::npos ? line : line.substr(0, eq);
      WView value = eq == WView::npos ? WView() : line.substr(eq + 1);
      AddEntry(static_cast<int>(sections_.size()) - 1, key, value, false);  // an empty key is dropped
    }
    // Skips the whole run of line ends, so CR LF, a lone LF and empty lines split alike.
    i = end;
    while (i < text.size() && (text[i] == u'\r' || text[i] == u'\n')) ++i;
  }
}

bool ProfileStore::Load(FileSystem& fs, const std::string& path) {
  Free();
  ReadResult r = fs.readAll(path);
  if (r.status == ReadStatus::Missing) return true;
  // Any other failure is reported, so that a caller can tell an unreadable file from an absent one
  // before saving over it.
  if (r.status != ReadStatus::Ok) return false;
  Parse(r.data);
  return true;
}

std::string ProfileStore::Format() const {
  WStr text;
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const ProfileSection& section = sections_[s];
    if (!section.Entries) continue;
    if (s != 0) text += u"[" + section.Name + u"]\r\n";
    for (const ProfileEntry& e : *section.Entries) {
      // A blanked entry keeps its slot so that the positions in keyIndex_ stay right; left out
      // here, it is gone at the next load.
      if (e.Key.empty()) continue;
      text += e.Key;
      if (!e.Comment) {
        text += u'=';
        text += e.Value;
      }
      text += u"\r\n";
    }
    text += u"\r\n";
  }
  return SystemCodePage::ToNarrow(text);
}

bool ProfileStore::Save(FileSystem& fs, const std::string& path) const {
  if (!hasImage_) return false;
  // It holds the scrambled passwords.
  return fs.writeAtomic(path, Format(), 0600, ExistingMode::Private);
}

int ProfileStore::FindSection(WView name) const {
  if (name.empty() || !hasImage_) return -1;
  const auto it = sectionIndex_.find(Folded(name));
  return it == sectionIndex_.end() ? -1 : it->second;
}

int ProfileStore::FindKey(int section, WView key) const {
  if (key.empty() || section < 0 || section >= static_cast<int>(sections_.size())) return -1;
  const auto& index = keyIndex_[static_cast<std::size_t>(section)];
  const auto it = index.find(Folded(key));
  return it == index.end() ? -1 : it->second;
}

bool ProfileStore::AddSection(WView name) {
  WView n = Trimmed(name);
  if (n.empty()) return false;
  // The unnamed section must exist first, or this one would take index 0 and Format would write it
  // without its header.
  if (!hasImage_) CreateImage();
  ProfileSection& s = sections_.emplace_back();
  s.Name = WStr(n);
  keyIndex_.emplace_back();
  sectionIndex_.emplace(Folded(n), static_cast<int>(sections_.size()) - 1);  // a duplicate keeps the first
  return true;
}

bool ProfileStore::AddEntry(int section, WView key, WView value, bool comment) {
  // A comment is kept exactly as it stood.
  WView k = comment ? key : Trimmed(key);
  if (k.empty() || section < 0 || section >= static_cast<int>(sections_.size())) return false;
  auto& entries = sections_[static_cast<std::size_t>(section)].Entries;
  if (!entries) entries.emplace();
  ProfileEntry& e = entries->emplace_back();
  e.Key = WStr(k);
  e.Value = WStr(value);
  e.Comment = comment;
  // Comments stay out of the index, so no lookup finds them. Of `A=1` and a later `a=2`, lookups
  // see 1, and the second line is kept for the save.
  if (!comment)
    keyIndex_[static_cast<std::size_t>(section)].emplace(Folded(k), static_cast<int>(entries->size()) - 1);
  return true;
}

void ProfileStore::DeleteEntry(int s, std::size_t k) {
  std::vector<ProfileEntry>& entries = *sections_[static_cast<std::size_t>(s)].Entries;
  auto& index = keyIndex_[static_cast<std::size_t>(s)];
  const WStr folded = Folded(entries[k].Key);
  entries[k].Key.clear();
  entries[k].Value.clear();
  const auto it = index.find(folded);
  if (it == index.end() || it->second != static_cast<int>(k)) return;
  // The index named the first live line, so a successor can only lie after k. With the key at 2
  // and 5, deleting 2 moves the index to 5, whose value is read from then on.
  for (std::size_t i = k + 1; i < entries.size(); ++i) {
    const ProfileEntry& e = entries[i];
    if (!e.Comment && !e.Key.empty() && Folded(e.Key) == folded) {
      it->second = static_cast<int>(i);
      return;
    }
  }
  index.erase(it);
}

const ProfileEntry* ProfileStore::Find(WView section, WView key) const {
  int s = FindSection(section);
  int k = FindKey(s, key);
  if (k < 0) return nullptr;
  // The index has keys only where Entries exists, so the dereference holds. Adding entries to the
  // section can move them, which ends the life of this pointer.
  return &(*sections_[static_cast<std::size_t>(s)].Entries)[static_cast<std::size_t>(k)];
}

const WStr* ProfileStore::GetRaw(WView section, WView key) const {
  const ProfileEntry* e = Find(section, key);
  return e ? &e->Value : nullptr;
}

WStr ProfileStore::GetText(WView section, WView key, WView def, std::size_t limit) const {
  const ProfileEntry* e = Find(section, key);
  return CopyMax(e ? Unquoted(e->Value) : def, limit);
}

WStr ProfileStore::GetTextAlloc(WView section, WView key, WView def) const {
  const ProfileEntry* e = Find(section, key);
  if (!e) return WStr(def);
  WView v = Trimmed(e->Value);
  if (!v.empty() && v.front() == u'"') {
    v.remove_prefix(1);
    if (!v.empty() && v.back() == u'"') v.remove_suffix(1);
  }
  return WStr(v);
}

int ProfileStore::GetInt(WView section, WView key, int def) const {
  const ProfileEntry* e = Find(section, key);
  // def answers for a missing key; a key that is there but has no digits gives 0.
  return e ? ParseWideInt(Unquoted(e->Value)) : def;
}

bool ProfileStore::SetText(WView section, WView key, const WStr* text) {
  WStr value;
  // Null and empty both store an empty value and keep the key in the file; DeleteKey or SetRaw
  // removes it.
  if (text && !text->empty()) {
    value.reserve(text->size() + 2);
    // Quotes inside need no escape, because the getters strip one from each end: `a"` is stored as
    // `"a""` and read back as `a"`.
    value += u'"';
    for (char16_t c : *text) value += (c == u'\r' || c == u'\n') ? u' ' : c;
    value += u'"';
  }
  WStr k(key);
  return SetRaw(section, &k, &value);
}

bool ProfileStore::SetInt(WView section, WView key, int number) {
  std::string digits = std::to_string(number);
  WStr value(digits.begin(), digits.end());
  WStr k(key);
  return SetRaw(section, &k, &value);
}

bool ProfileStore::SetRaw(WView section, const WStr* key, const WStr* value) {
  if (section.empty()) return false;
  if (!hasImage_) CreateImage();
  int s = FindSection(section);
  if (s < 0) {
    if (!AddSection(section)) return false;
    s = static_cast<int>(sections_.size()) - 1;
  }
  ProfileSection& sec = sections_[static_cast<std::size_t>(s)];
  if (!key) {
    // The section itself keeps its place, so the positions in sectionIndex_ stay right.
    sec.Entries.reset();
    keyIndex_[static_cast<std::size_t>(s)].clear();
    return true;
  }
  int k = FindKey(s, *key);
  if (k >= 0) {
    if (value) {
      (*sec.Entries)[static_cast<std::size_t>(k)].Value = *value;
    } else {
      DeleteEntry(s, static_cast<std::size_t>(k));
    }
    return true;
  }
  if (!value) return true;  // nothing to delete
  return AddEntry(s, *key, *value, false);
}

void ProfileStore::DeleteKey(WView section, WView key) {
  const int s = FindSection(section);
  const int first = FindKey(s, key);
  if (first < 0) return;
  std::vector<ProfileEntry>& entries = *sections_[static_cast<std::size_t>(s)].Entries;
  const WStr folded = Folded(key);
  for (std::size_t i = static_cast<std::size_t>(first); i < entries.size(); ++i) {
    ProfileEntry& e = entries[i];
    if (!e.Comment && !e.Key.empty() && Folded(e.Key) == folded) {
      e.Key.clear();
      e.Value.clear();
    }
  }
  keyIndex_[static_cast<std::size_t>(s)].erase(folded);
}

}  // namespace derur
