// The reader and writer of "Dudo.ini": the whole file as sections of key
// lines in memory. Everything it does not understand (comments, unknown
// keys and sections, duplicates) stays in place, so a save changes only the
// keys that were set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <platform/file_system.h>
#include <text/strings.h>

namespace derur {

struct ProfileEntry {
  WStr Key;    // trimmed; the whole line, as it stood, for a comment; empty = deleted
  WStr Value;  // the text after "=" as it stood in the file
  bool Comment = false;
};

struct ProfileSection {
  WStr Name;  // without brackets, trimmed; empty for the unnamed section 0
  // Absent until the first entry is added and again after the section was
  // cleared; a section without entries is not written.
  std::optional<std::vector<ProfileEntry>> Entries;
};

// Spaces are skipped and ASCII letters folded, so names that match hash alike.
std::int32_t NameHash(WView name);
// Removes spaces and TABs at both ends.
void TrimBlanks(WStr& text);
// TAB -> \t, LF -> \n, CR dropped, \ -> \\ .
WStr EscapeMultiline(WView text);
// \\ -> \, \n -> CR LF, \t -> TAB; any other escape and a lone final "\" vanish.
WStr UnescapeMultiline(WView text);

class ProfileStore {
 public:
  // False when the file exists but cannot be read (a folder, too). A missing
  // file gives no image: every lookup answers its default.
  bool Load(FileSystem& fs, const std::string& path);
  // Replaces the file atomically (0600 when new). False without an image.
  bool Save(FileSystem& fs, const std::string& path) const;
  void Free();
  bool HasImage() const { return hasImage_; }

  // Trimmed, then one leading and one trailing double quote removed; at most
  // limit - 1 units (a surrogate pair is never split).
  WStr GetText(WView section, WView key, WView def, std::size_t limit) const;
  // Trimmed; quotes removed only when the value begins with one.
  WStr GetTextAlloc(WView section, WView key, WView def) const;
  // Unquoted as GetText, then a decimal number (leading blanks and a sign).
  int GetInt(WView section, WView key, int def) const;
  // The value exactly as stored, or null when the key is missing.
  const WStr* GetRaw(WView section, WView key) const;

  // A non-empty text is stored in double quotes; a line break inside it is
  // written as a space so that no value can add lines to the file.
  bool SetText(WView section, WView key, const WStr* text);
  bool SetText(WView section, WView key, WView text) { WStr t(text); return SetText(section, key, &t); }
  bool SetInt(WView section, WView key, int number);
  // Null value deletes the key; null key clears the whole section.
  bool SetRaw(WView section, const WStr* key, const WStr* value);
  // Deletes every line of the key, so that no duplicate is read in its place.
  void DeleteKey(WView section, WView key);

  int FindSection(WView name) const;
  int FindKey(int section, WView key) const;
  bool AddSection(WView name);
  bool AddEntry(int section, WView key, WView value, bool comment);

  const std::vector<ProfileSection>& Sections() const { return sections_; }
  // The file image Save writes (CP932 bytes).
  std::string Format() const;
  // Parses a whole image (CP932 bytes) into a fresh image.
  void Parse(std::string_view bytes);

 private:
  const ProfileEntry* Find(WView section, WView key) const;
  void CreateImage();
  // Deletes entry k of section s; a later line of the same key takes its place.
  void DeleteEntry(int s, std::size_t k);

  std::vector<ProfileSection> sections_;
  // Lookups go through these, so that reading or saving n keys costs O(n),
  // however many sections and keys a file holds. Names are ASCII folded.
  std::unordered_map<WStr, int> sectionIndex_;  // first section of a name
  std::vector<std::unordered_map<WStr, int>> keyIndex_;  // per section: first live entry of a key
  bool hasImage_ = false;
};

}  // namespace derur
