/*
 * Converts between the address book file and the items of a MailBox, with the address in To and
 * the comment in Subject. Reading turns the bytes into wide text first and splits lines and fields
 * there; writing goes the other way, entry by entry. The two meet in LoadFailed: a failed read
 * sets it, and the write then leaves the file alone.
 */
#include <store/address_book.h>

#include <store/stored_words.h>
#include <text/code_page.h>

namespace derur {

namespace {

bool EndsField(char16_t c) { return c == u'\t' || c == u'\r' || c == u'\n'; }

// Text without "=?" cannot hold an encoded word, so it is copied unchanged.
WStr FieldToWide(WView field) {
  return field.find(u"=?") == WView::npos ? WStr(field) : DecodeStoredWords(field);
}

}  // namespace

int ReadAddressBook(FileSystem& fs, const std::string& path, MailBox& book) {
  ReadResult file = fs.readAll(path);
  if (file.status == ReadStatus::Missing) return 0;
  // A missing file has returned by now, so the book keeps its entries and LoadFailed for the
  // caller's fallback.
  book.Items.clear();
  InvalidateThreadOrder(book);
  if (file.status != ReadStatus::Ok) {
    book.LoadFailed = true;
    return -1;
  }
  book.LoadFailed = false;
  const WStr text = SystemCodePage::ToWide(file.data);
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (;;) {
    while (i < n && (text[i] == u'\r' || text[i] == u'\n')) ++i;
    if (i >= n) break;
    auto entry = std::make_shared<MailItem>();
    std::size_t start = i;
    while (i < n && !EndsField(text[i])) ++i;
    entry->To = FieldToWide(WView(text).substr(start, i - start));
    if (i < n && text[i] == u'\t') ++i;
    start = i;
    while (i < n && !EndsField(text[i])) ++i;
    // "a TAB b TAB c" gives To "a" and Subject "b". A line "a" gives an empty Subject, not a null
    // one; the writer leaves out the TAB for both.
    entry->Subject = FieldToWide(WView(text).substr(start, i - start));
    // Whatever follows a second TAB is not part of the entry.
    while (i < n && text[i] != u'\r' && text[i] != u'\n') ++i;
    book.Items.push_back(std::move(entry));
  }
  return 1;
}

bool WriteAddressBook(FileSystem& fs, const std::string& path, const MailBox& book) {
  // A book that could not be read is never replaced by what this run holds.
  if (book.LoadFailed) return true;
  std::string image;
  for (const ItemPtr& entry : book.Items) {
    if (!entry) continue;
    if (entry->To) image += StoredValueToNarrow(*entry->To, StoredField::AddressField);
    if (entry->Subject && !entry->Subject->empty()) {
      image += '\t';
      image += StoredValueToNarrow(*entry->Subject, StoredField::AddressField);
    }
    image += "\r\n";
  }
  return fs.writeAtomic(path, image, 0600);
}

}  // namespace derur
