/*
 * Exercises address-book files and the start-up loading of the local boxes against real files in a
 * scratch directory. The tests build books in memory with one helper and reduce loaded books to
 * address and comment pairs with another, so a whole book is compared at once. Read errors are
 * injected per path and write errors per save step. The checks then cover three things together:
 * the return value, the items left in memory and the bytes left on disk.
 */
#include <store/address_book.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <store/local_boxes.h>
#include <store/mailbox_file.h>

#include "store_test_util.h"

namespace derur {
namespace {

using test::FailingReadFs;
using test::ScratchDir;

// Both fields stay optional so that a missing value and an empty one compare as different. A list
// line without a comment gives an empty subject, while an old record without a Subject header
// gives none.
struct Entry {
  OptW to, subject;
  bool operator==(const Entry&) const = default;
};

// A null slot fails the running test through EXPECT and is then skipped, so the loop goes on
// without dereferencing it.
std::vector<Entry> Entries(const MailBox& book) {
  std::vector<Entry> entries;
  for (const ItemPtr& item : book.Items) {
    EXPECT_NE(item, nullptr);  // the book never holds empty slots
    if (item) entries.push_back({item->To, item->Subject});
  }
  return entries;
}

MailBox BookOf(std::initializer_list<Entry> entries) {
  MailBox book;
  for (const Entry& e : entries) {
    auto item = std::make_shared<MailItem>();
    item->To = e.to;
    item->Subject = e.subject;
    AppendItem(book, item);
  }
  return book;
}

TEST(AddressBook, ReadsLinesAndWritesThemBack) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<Entry> entries;
    std::string written;
  } cases[] = {
      {"address, comment and more text", "a@example.jp\tA san\tignored\r\n", {{u"a@example.jp", u"A san"}},
       "a@example.jp\tA san\r\n"},
      {"address only", "b@example.jp\r\n", {{u"b@example.jp", u""}}, "b@example.jp\r\n"},
      {"last line without line break", "a@x\r\nb@x\tB", {{u"a@x", u""}, {u"b@x", u"B"}}, "a@x\r\nb@x\tB\r\n"},
      {"empty lines and lone CR or LF", "\r\n\r\na@x\n\n\rb@x\r\r\n", {{u"a@x", u""}, {u"b@x", u""}},
       "a@x\r\nb@x\r\n"},
      {"an empty comment", "a@x\t\r\n", {{u"a@x", u""}}, "a@x\r\n"},
      {"a comment without address", "\tnobody\r\n", {{u"", u"nobody"}}, "\tnobody\r\n"},
      {"Japanese comment", "taro@example.jp\t\x8eR\x93\x63\x91\xbe\x98Y\r\n", {{u"taro@example.jp", u"山田太郎"}},
       "taro@example.jp\t\x8eR\x93\x63\x91\xbe\x98Y\r\n"},
      {"empty file", "", {}, ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    PosixFileSystem fs;
    dir.Write("Address.lst", c.file);
    MailBox book;
    // 1 means the file was read, even when it is empty. A missing file gives 0 and a failed read
    // gives -1.
    EXPECT_EQ(ReadAddressBook(fs, dir / "Address.lst", book), 1) << c.name;
    EXPECT_EQ(Entries(book), c.entries) << c.name;
    ASSERT_TRUE(WriteAddressBook(fs, dir / "Address.lst", book)) << c.name;
    EXPECT_EQ(dir.Read("Address.lst"), c.written) << c.name;
  }
}

// The three entries hold what a plain line cannot carry: characters outside the file's character
// set, a tab and a line break that would split the entry, and a comment that already looks like an
// encoded word and must come back as that same text.
TEST(AddressBook, FieldsTheLineCannotHoldAreStoredAsWords) {
  ScratchDir dir;
  PosixFileSystem fs;
  MailBox book = BookOf({{u"a@x", u"吉野家 \U00020BB7 \u00A9"},
                         {u"tab\tin@address", u"two\r\nlines"},
                         {u"plain@x", u"=?UTF-8?B?5pel?="}});
  ASSERT_TRUE(WriteAddressBook(fs, dir / "Address.lst", book));
  const std::string file = dir.Read("Address.lst");
  // Three entries make exactly three line feeds, so the break inside "two\r\nlines" must not reach
  // the file as it is.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 3);
  EXPECT_EQ(file.find("\r\n"), file.find('\n') - 1);
  // Fields are encoded one by one: the address stays readable and just the comment becomes an
  // encoded word.
  EXPECT_TRUE(file.starts_with("a@x\t=?UTF-8?B?")) << file;
  MailBox back;
  ASSERT_EQ(ReadAddressBook(fs, dir / "Address.lst", back), 1);
  EXPECT_EQ(Entries(back), Entries(book));
}

TEST(AddressBook, MissingAndUnreadableFiles) {
  ScratchDir dir;
  FailingReadFs fs;
  MailBox book = BookOf({{u"keep@x", u""}});
  // A missing file leaves the book as it was, so the entry put in beforehand survives.
  EXPECT_EQ(ReadAddressBook(fs, dir / "Address.lst", book), 0);
  EXPECT_EQ(book.ItemCnt(), 1);

  dir.Write("Address.lst", "old@x\r\n");
  fs.failReads.insert(dir / "Address.lst");
  // A failed read, unlike a missing file, empties the book and sets LoadFailed.
  EXPECT_EQ(ReadAddressBook(fs, dir / "Address.lst", book), -1);
  EXPECT_EQ(book.ItemCnt(), 0);
  EXPECT_TRUE(book.LoadFailed);
  AppendItem(book, BookOf({{u"new@x", u""}}).Items[0]);
  // With LoadFailed set, the write reports success but touches nothing, even though the book now
  // has an entry. Otherwise "new@x" would replace a list that could not be read.
  EXPECT_TRUE(WriteAddressBook(fs, dir / "Address.lst", book));
  EXPECT_EQ(dir.Read("Address.lst"), "old@x\r\n");
  EXPECT_TRUE(fs.journal().empty());
}

TEST(AddressBook, ReplacingTheListThenAddingOne) {
  MailBox book;
  for (int i = 0; i < 10; ++i) AppendItem(book, std::make_shared<MailItem>());
  FreeItems(book, 0, book.ItemCnt());
  // Freed slots stay in the list as nulls until they are compacted. Without this call the final
  // count would be 10 + 3 + 1 = 14, not 4.
  CompactItems(book);
  for (int i = 0; i < 3; ++i) AppendItem(book, std::make_shared<MailItem>());
  AppendItem(book, std::make_shared<MailItem>());
  EXPECT_EQ(book.ItemCnt(), 4);
}

TEST(AddressBook, AFailedSaveLeavesTheOldFile) {
  ScratchDir dir;
  dir.Write("Address.lst", "old@x\r\n");
  MailBox book = BookOf({{u"new@x", u"New"}});
  for (int step = 0; step < 4; ++step) {
    WriteFaults faults;
    if (step == 0) faults.failCreate = true;
    // The write breaks off inside "new@x", so a save that wrote straight into the old file would
    // damage it.
    if (step == 1) faults.failWriteAtByte = 3;
    if (step == 2) faults.failFsync = true;
    if (step == 3) faults.failRename = true;
    PosixFileSystem fs;
    fs.injectFaults(faults);
    EXPECT_FALSE(WriteAddressBook(fs, dir / "Address.lst", book));
    EXPECT_EQ(dir.Read("Address.lst"), "old@x\r\n");
    // Not even a partly written temporary file may remain after the failure.
    EXPECT_EQ(dir.Names(), std::set<std::string>{"Address.lst"});
  }
}

// Start-up loading of the local boxes.

const std::string kRecord = "To: a@x\r\nSubject: A san\r\nX-No: 0\r\nX-Status: 1\r\nX-Download: 1\r\n\r\nbody\r\n.\r\n";

TEST(LocalBoxes, LoadsBothBoxesAndTheBook) {
  ScratchDir dir;
  PosixFileSystem fs;
  dir.Write("SaveBox.dat", kRecord);
  dir.Write("SendBox.dat", kRecord + kRecord);
  dir.Write("Address.lst", "l@x\r\n");
  // Both book files exist here with different addresses. The result holds just "l@x", so the list
  // file wins and the two are not merged.
  dir.Write("Address.dat", kRecord);
  MailBoxTable table;
  ASSERT_TRUE(LoadLocalBoxes(fs, dir.path(), table));
  EXPECT_EQ(table[kSaveBox].Name, u"[保存箱]");
  EXPECT_EQ(table[kSendBox].Name, u"[送信箱]");
  EXPECT_EQ(table.FindMailBoxByName(u"[送信箱]"), kSendBox);
  EXPECT_EQ(table[kSaveBox].ItemCnt(), 1);
  EXPECT_EQ(table[kSendBox].ItemCnt(), 2);
  EXPECT_EQ(Entries(table.AddressBook()), (std::vector<Entry>{{u"l@x", u""}}));
}

TEST(LocalBoxes, OlderBookIsReadOnlyWithoutTheNewOne) {
  ScratchDir dir;
  PosixFileSystem fs;
  dir.Write("Address.dat", kRecord + "To: b@x\r\n\r\n\r\n.\r\n");
  MailBoxTable table;
  ASSERT_TRUE(LoadLocalBoxes(fs, dir.path(), table));
  EXPECT_EQ(Entries(table.AddressBook()), (std::vector<Entry>{{u"a@x", u"A san"}, {u"b@x", std::nullopt}}));
  // The record has a body, but a book entry does not keep it.
  EXPECT_FALSE(table.AddressBook().Items[0]->Body);
  ASSERT_TRUE(WriteAddressBook(fs, dir / "Address.lst", table.AddressBook()));
  EXPECT_EQ(dir.Read("Address.lst"), "a@x\tA san\r\nb@x\r\n");
  // Saving goes to the new list file and leaves the older book byte for byte as it was.
  EXPECT_EQ(dir.Read("Address.dat"), kRecord + "To: b@x\r\n\r\n\r\n.\r\n");

  MailBoxTable empty;
  ScratchDir none;
  EXPECT_TRUE(LoadLocalBoxes(fs, none.path(), empty));
  EXPECT_EQ(empty.AddressBook().ItemCnt(), 0);
}

TEST(LocalBoxes, AFailedReadStopsTheLoading) {
  ScratchDir dir;
  for (const char* name : {"SaveBox.dat", "SendBox.dat", "Address.dat"}) dir.Write(name, kRecord);
  struct Case {
    std::string failing;
    // The counts show the loading order: when "SendBox.dat" fails, the save box already has its
    // item, and the boxes after it stay empty.
    int saveItems, sendItems, bookItems;
  } cases[] = {
      {"SaveBox.dat", 0, 0, 0},
      {"SendBox.dat", 1, 0, 0},
      {"Address.dat", 1, 1, 0},
  };
  for (const Case& c : cases) {
    FailingReadFs fs;
    fs.failReads.insert(dir / c.failing);
    MailBoxTable table;
    EXPECT_FALSE(LoadLocalBoxes(fs, dir.path(), table)) << c.failing;
    EXPECT_EQ(table[kSaveBox].ItemCnt(), c.saveItems) << c.failing;
    EXPECT_EQ(table[kSendBox].ItemCnt(), c.sendItems) << c.failing;
    EXPECT_EQ(table.AddressBook().ItemCnt(), c.bookItems) << c.failing;
    if (c.failing == "Address.dat") {
      // The book it could not read is not replaced by an empty "Address.lst".
      EXPECT_TRUE(WriteAddressBook(fs, dir / "Address.lst", table.AddressBook()));
      EXPECT_EQ(dir.Names().count("Address.lst"), 0u);
    }
  }
  // An unreadable "Address.lst" leaves the book empty, but start-up goes on.
  FailingReadFs fs;
  dir.Write("Address.lst", "l@x\r\n");
  fs.failReads.insert(dir / "Address.lst");
  MailBoxTable table;
  // "Address.dat" still holds a readable record, yet the book stays empty: a failed read of the
  // list does not fall back to the older file.
  EXPECT_TRUE(LoadLocalBoxes(fs, dir.path(), table));
  EXPECT_EQ(table.AddressBook().ItemCnt(), 0);
  EXPECT_TRUE(table.AddressBook().LoadFailed);
}

}  // namespace
}  // namespace derur
