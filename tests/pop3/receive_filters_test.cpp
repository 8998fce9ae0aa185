// The verdict of an account's rules, and the conditions they test.
#include <pop3/receive_filters.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <text/utf8.h>

#include "filter_test_util.h"

namespace derur {
namespace {

namespace act = test::act;
using test::kHeaderOnlyMail;
using test::kInvoiceMail;
using test::RuleSpec;

struct VerdictCase {
  const char* name;
  std::vector<RuleSpec> rules;
  int verdict;
};

TEST(ApplyFilters, VerdictOfTheRules) {
  const char16_t* subj = u"Subject:";
  const VerdictCase cases[] = {
      {"nothing matches", {{act::kMarkDelete, subj, u"*lottery*"}}, 0x02},
      {"letter case of the subject is folded", {{act::kMarkDelete, subj, u"*invoice*"}}, 0x08},
      {"a pattern without wildcards is the whole value", {{act::kMarkDelete, subj, u"Re: Your"}}, 0x02},
      {"a trailing star covers the rest", {{act::kMarkDelete, subj, u"re: your*"}}, 0x08},
      {"the exact value matches", {{act::kMarkDelete, subj, u"Re: Your INVOICE for October"}}, 0x08},
      {"receive shields from a later delete mark",
       {{act::kReceive, subj, u"*invoice*"}, {act::kMarkDelete, subj, u"*invoice*"}}, 0x02},
      {"receive shields from later opened and copy",
       {{act::kReceive, u"From:", u"*billing*"}, {act::kMarkOpened, subj, u"*"}, {act::kCopyToSaveBox, subj, u"*"}}, 0x02},
      {"the first delete mark wins over a later download mark",
       {{act::kMarkDelete, subj, u"*invoice*"}, {act::kMarkDownload, subj, u"*invoice*"}}, 0x08},
      {"the first download mark wins over a later delete mark",
       {{act::kMarkDownload, subj, u"*invoice*"}, {act::kMarkDelete, subj, u"*invoice*"}}, 0x04},
      {"a later receive still lists a message marked before",
       {{act::kMarkDelete, subj, u"*invoice*"}, {act::kReceive, subj, u"*"}}, 0x0A},
      {"do not receive wins over a later receive",
       {{act::kDoNotReceive, subj, u"*invoice*"}, {act::kReceive, subj, u"*"}}, 0x01},
      {"do not receive combines with copy", {{act::kDoNotReceive, subj, u"*"}, {act::kCopyToSaveBox, subj, u"*"}}, 0x21},
      {"opened and copy combine with a mark",
       {{act::kMarkOpened, subj, u"*"}, {act::kCopyToSaveBox, subj, u"*"}, {act::kMarkDownload, subj, u"*"}}, 0x34},
      {"an empty first header never applies", {{act::kMarkDelete, u"", u""}, {act::kMarkDownload, nullptr, nullptr}}, 0x02},
      {"a disabled rule is skipped", {{act::kMarkDelete, subj, u"*", nullptr, nullptr, 0}}, 0x02},
      {"an empty pattern always holds", {{act::kMarkDelete, subj, u""}, {act::kMarkOpened, u"X-None:", nullptr}}, 0x18},
      {"both conditions must hold", {{act::kMarkDelete, subj, u"*invoice*", u"From:", u"*@example.org*"}}, 0x02},
      {"the second condition holds too", {{act::kMarkDelete, subj, u"*invoice*", u"from:", u"*@EXAMPLE.com>"}}, 0x08},
      {"an empty second header means one condition",
       {{act::kMarkDelete, subj, u"*invoice*", u"", u"never"}}, 0x08},
      {"a missing header is the empty text", {{act::kMarkDelete, u"X-Spam:", u"*"}, {act::kMarkOpened, u"X-Spam:", u"?*"}}, 0x08},
      {"a header name matches in any letter case", {{act::kMarkDelete, u"x-ml-name:", u"SALES"}}, 0x08},
      {"an action past the six is ignored",
       {{6, subj, u"*"}, {-1, subj, u"*"}, {40, subj, u"*"}, {act::kMarkOpened, subj, u"*"}}, 0x10},
  };
  for (const VerdictCase& c : cases) {
    MailBox account;
    test::SetRules(account, c.rules);
    EXPECT_EQ(ApplyFilters(account, kInvoiceMail), c.verdict) << c.name;
  }
}

TEST(ApplyFilters, ListsUnmarkedWhenOffEmptyOrWithoutRules) {
  MailBox account;
  test::SetRules(account, {{act::kDoNotReceive, u"Subject:", u"*"}});
  EXPECT_EQ(ApplyFilters(account, ""), 0x02);
  account.FilterEnable = 0;
  EXPECT_EQ(ApplyFilters(account, kInvoiceMail), 0x02);
  account.FilterEnable = 1;
  account.Filters.clear();
  EXPECT_EQ(ApplyFilters(account, kInvoiceMail), 0x02);
  // An empty slot, as a damaged settings file can leave, is skipped.
  test::SetRules(account, {{act::kMarkDelete, u"Subject:", u"*"}});
  account.Filters.insert(account.Filters.begin(), nullptr);
  EXPECT_EQ(ApplyFilters(account, kInvoiceMail), 0x08);
}

struct ConditionCase {
  const char* header;  // one header line as it came, without its CR LF
  const char16_t* pattern;
  bool match;
};

// Encoded words made with Python's codecs; the subject is matched as decoded.
TEST(MatchCondition, DecodedJapaneseSubjects) {
  const ConditionCase cases[] = {
      // 請求書のご案内 Invoice
      {"Subject: =?iso-2022-jp?b?GyRCQEE1YT1xJE4kNDBGRmIbKEIgSW52b2ljZQ==?=", u"*請求書*", true},
      {"Subject: =?iso-2022-jp?b?GyRCQEE1YT1xJE4kNDBGRmIbKEIgSW52b2ljZQ==?=", u"請求書のご案内 INVOICE", true},
      {"Subject: =?iso-2022-jp?b?GyRCQEE1YT1xJE4kNDBGRmIbKEIgSW52b2ljZQ==?=", u"請求書", false},
      {"Subject: =?iso-2022-jp?b?GyRCQEE1YT1xJE4kNDBGRmIbKEIgSW52b2ljZQ==?=", u"*見積*", false},
      {"Subject: =?iso-2022-jp?b?GyRCQEE1YT1xJE4kNDBGRmIbKEIgSW52b2ljZQ==?=", u"請求書?ご案内*", true},
      // 【重要】ｱｶｳﾝﾄ確認, UTF-8 with half-width katakana
      {"Subject: =?utf-8?b?44CQ6YeN6KaB44CR772x7722772z776d776E56K66KqN?=", u"【重要】*", true},
      {"Subject: =?utf-8?b?44CQ6YeN6KaB44CR772x7722772z776d776E56K66KqN?=", u"*ｱｶｳﾝﾄ*", true},
      {"Subject: =?utf-8?b?44CQ6YeN6KaB44CR772x7722772z776d776E56K66KqN?=", u"*アカウント*", false},
      // 会議室の予約, Shift_JIS; 会議, UTF-8 Q-encoded; 会議 as raw CP932 bytes
      {"Subject: =?Shift_JIS?B?ie+LY466gsyXXJbx?=", u"*会議室*", true},
      {"Subject: =?UTF-8?Q?=E4=BC=9A=E8=AD=B0?= memo", u"会議 memo", true},
      {"Subject: \x89\xEF\x8B\x63", u"会議", true},
      // 見積書の + 送付について in two words on folded lines: one text
      {"Subject: =?ISO-2022-JP?B?GyRCOCtAUT1xJE4bKEI=?=\r\n =?ISO-2022-JP?B?GyRCQXdJVSRLJEQkJCRGGyhC?=",
       u"*書の送付*", true},
  };
  for (const ConditionCase& c : cases) {
    const std::string text = std::string("From: a@example.jp\r\n") + c.header + "\r\n\r\nbody\r\n";
    EXPECT_EQ(MatchCondition(text, u"Subject:", c.pattern), c.match) << c.header;
  }
}

// All To lines decoded and joined with ",", the fold dropped.
TEST(MatchCondition, ToLinesAreJoinedWithCommas) {
  const struct {
    const char16_t* pattern;
    bool match;
  } cases[] = {
      {u"*saburo@example.net*", true},
      {u"*jiro@example.co.jp*", true},
      {u"taro@example.jp", false},
      {u"taro@example.jp,Jiro*", true},
      {u"taro@example.jp,Jiro <jiro@example.co.jp>, saburo@example.net", true},  // the fold's blank stays
      {u"*hanako*", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchCondition(kInvoiceMail, u"To:", c.pattern), c.match) << WideToUtf8(c.pattern);
  }
  // Encoded display names are decoded before the join.
  const std::string encoded =
      "To: =?ISO-2022-JP?B?GyRCOzNFRBsoQiAbJEJCQE86GyhC?= <taro@example.jp>\r\n"
      "To: hanako@example.jp\r\n\r\n";
  EXPECT_TRUE(MatchCondition(encoded, u"To:", u"山田 太郎 <taro@example.jp>,hanako@example.jp"));
}

TEST(MatchCondition, BodyMatchesTheRawBodyBytes) {
  struct Case {
    std::string text;
    const char16_t* header;
    const char16_t* pattern;
    bool match;
  };
  // 請求書を送ります。 in CP932
  const std::string sjisBody = "Subject: x\r\n\r\n\x90\xbf\x8b\x81\x8f\x91\x82\xf0\x91\x97\x82\xe8\x82\xdc\x82\xb7\x81\x42\r\n";
  const Case cases[] = {
      {kInvoiceMail, u"body", u"*DEAR CUSTOMER*", true},
      {kInvoiceMail, u"BODY", u"*customer*", true},
      {kInvoiceMail, u"body", u"Dear customer,\r\n..the amount is due.\r\n", true},  // dots as sent
      {kInvoiceMail, u"body", u"*Subject*", false},  // the header is not the body
      {kInvoiceMail, u"bodies", u"*customer*", false},  // a header name, which is missing
      {sjisBody, u"body", u"*請求書*", true},
      {sjisBody, u"body", u"*見積書*", false},
      {kHeaderOnlyMail, u"body", u"*", true},
      {kHeaderOnlyMail, u"body", u"?*", false},
      {"Subject: no empty line\r\n", u"body", u"*line*", false},
      // Outside CP932 the pattern has no byte form; its "?" must not match.
      {"Subject: x\r\n\r\nordinary body\r\n", u"body", u"*😀*", false},
      {"Subject: x\r\n\r\ncaf? au lait\r\n", u"body", u"caf\u00e9*", false},
      {"Subject: x\r\n\r\ncaf? au lait\r\n", u"body", u"caf?*", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchCondition(c.text, c.header, c.pattern), c.match)
        << WideToUtf8(c.header) << " " << WideToUtf8(c.pattern);
  }
}

// The index against a search of the whole box, after each way the program
// changes SaveBox while a check runs.
TEST(SaveBoxIndex, AnswersAsASearchOfTheBox) {
  MailBox box;
  auto add = [&box](OptW id) {
    auto item = std::make_shared<MailItem>();
    item->MessageId = std::move(id);
    AppendItem(box, item);
  };
  auto remove = [&box](std::size_t slot) {
    FreeItems(box, static_cast<int>(slot), 1);
    CompactItems(box);
  };
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"as loaded", [&] { add(u"<a>"), add(std::nullopt), add(u""), add(u"<b>"), add(u"<c>"); }},
      {"appended", [&] { add(u"<d>"); }},
      {"the same identity twice", [&] { add(u"<a>"); }},
      {"one of two removed", [&] { remove(0); }},
      {"the last removed", [&] { remove(box.Items.size() - 1); }},
      {"one removed, one appended", [&] { remove(2), add(u"<e>"); }},
      // Copy to SaveBox over an older copy: the old one goes, the new one comes last.
      {"copied over the last", [&] { remove(box.Items.size() - 1), add(u"<e>"); }},
      {"sorted", [&] { std::reverse(box.Items.begin(), box.Items.end()); }},
      {"emptied", [&] { box.Items.clear(); }},
      {"filled again", [&] { add(u"<c>"), add(u"<f>"); }},
  };
  const OptW probes[] = {u"<a>", u"<b>", u"<c>", u"<d>", u"<e>", u"<f>", u"<x>", u"<A>", u"", std::nullopt};
  SaveBoxIndex index;
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    change();
    // Each probe starts from the index as the change found it, so that no
    // probe repairs it for the next.
    for (const OptW& id : probes) {
      SaveBoxIndex probe = index;
      EXPECT_EQ(probe.Contains(box, id), FindItemByMessageId(box, id, box.ItemCnt()) != -1)
          << (id ? WideToUtf8(*id) : "null");
    }
    for (const OptW& id : probes) index.Contains(box, id);
  }
  // A slot changed in place, which the program never does: the identity it
  // held is not found there any more.
  ASSERT_TRUE(index.Contains(box, u"<c>"));
  box.Items[0]->MessageId = u"<g>";
  EXPECT_FALSE(index.Contains(box, u"<c>"));
  // Another box is another index.
  MailBox other;
  EXPECT_FALSE(index.Contains(other, u"<f>"));
}

// A check copying many messages gives the SaveBox of one searching it for each.
TEST(SaveBoxIndex, CopiesAsWithoutIt) {
  MailBoxTable searched, indexed;
  SaveBoxIndex index;
  for (MailBoxTable* table : {&searched, &indexed}) {
    MailBox& account = (*table)[table->CreateMailBox()];
    account.Name = u"main";
    test::SetRules(account, {{act::kCopyToSaveBox, u"Subject:", u"*"}});
    auto older = std::make_shared<MailItem>();
    older->MessageId = u"<3@test>";
    AppendItem((*table)[kSaveBox], older);
    for (int n : {1, 2, 3, 2, 4, 1, 5}) {
      const std::string text = "Message-Id: <" + std::to_string(n) + "@test>\r\nSubject: s\r\n\r\nbody\r\n";
      ASSERT_EQ(AddReceivedItem(*table, account, text, -1, ReceiveContext{}, table == &indexed ? &index : nullptr).outcome,
                ReceiveOutcome::kAppended);
    }
  }
  auto ids = [](const MailBox& box) {
    std::string out;
    for (const ItemPtr& item : box.Items) out += WideToUtf8(item->MessageId.value_or(u"-")) + " ";
    return out;
  };
  EXPECT_EQ(ids(indexed[kSaveBox]), ids(searched[kSaveBox]));
  EXPECT_EQ(ids(indexed[kSaveBox]), "<3@test> <1@test> <2@test> <4@test> <5@test> ");
}

}  // namespace
}  // namespace derur
