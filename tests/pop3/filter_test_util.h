// Rules and received messages shared by the filter tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <pop3/receive_filters.h>
#include <store/mail_box.h>

namespace derur::test {

// Null pointers stand for absent texts.
struct RuleSpec {
  int action;
  const char16_t* header1;
  const char16_t* content1;
  const char16_t* header2 = nullptr;
  const char16_t* content2 = nullptr;
  int enable = 1;
};

inline OptW Opt(const char16_t* text) { return text ? OptW(text) : std::nullopt; }

inline void SetRules(MailBox& account, const std::vector<RuleSpec>& specs) {
  account.FilterEnable = 1;
  account.Filters.clear();
  for (const RuleSpec& s : specs) {
    auto rule = std::make_unique<FilterRule>();
    rule->Enable = s.enable;
    rule->Action = s.action;
    rule->Header1 = Opt(s.header1);
    rule->Content1 = Opt(s.content1);
    rule->Header2 = Opt(s.header2);
    rule->Content2 = Opt(s.content2);
    account.Filters.push_back(std::move(rule));
  }
}

// FilterRule::Action values, in the filter editor's order.
namespace act {
enum : int { kDoNotReceive, kReceive, kMarkDownload, kMarkDelete, kMarkOpened, kCopyToSaveBox };
}

// A TOP reply with two body lines; the second begins with a doubled dot.
inline const std::string kInvoiceMail =
    "Return-Path: <billing@example.com>\r\n"
    "From: Billing Desk <billing@example.com>\r\n"
    "To: taro@example.jp\r\n"
    "Subject: Re: Your INVOICE for October\r\n"
    "To: Jiro <jiro@example.co.jp>,\r\n"
    " saburo@example.net\r\n"
    "X-ML-Name: sales\r\n"
    "Message-Id: <20241021.1@example.com>\r\n"
    "\r\n"
    "Dear customer,\r\n"
    "..the amount is due.\r\n";

// A TOP reply with no body lines (ListGetLine 0).
inline const std::string kHeaderOnlyMail =
    "From: Billing Desk <billing@example.com>\r\n"
    "Subject: Re: Your INVOICE for October\r\n"
    "Message-Id: <20241021.2@example.com>\r\n"
    "\r\n";

}  // namespace derur::test
