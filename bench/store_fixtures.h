// Generated boxes for the store benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <store/mail_box.h>

namespace derur::bench {

// Widens char by char, which is right for ASCII only; here it gets digits from to_string.
inline std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline std::u16string Pick(std::mt19937& rng, const std::vector<std::u16string>& list) {
  return list[rng() % list.size()];
}

// A box of received mail as an account file holds it: Japanese names and
// subjects, identities with replies among them, short bodies.
inline MailBox MakeBox(int count, std::uint32_t seed) {
  static const std::vector<std::u16string> names = {
      u"山田 太郎", u"佐藤 花子", u"鈴木 一郎", u"高橋 美咲", u"田中 健", u"渡辺 直子", u"ｻﾎﾟｰﾄ窓口", u"Mailing List"};
  static const std::vector<std::u16string> subjects = {
      u"見積書の送付について",     u"来週の打ち合わせ日程",   u"【重要】システム停止のお知らせ",
      u"議事録（第3回定例会議）", u"ﾊﾟｽﾜｰﾄﾞ変更のご案内",      u"Re: 資料の件",
      u"新製品発表会のご案内",     u"請求書（2024年10月分）", u"ご注文ありがとうございます"};
  // The ".." line is a single dot in stored form, where leading dots are doubled.
  static const std::vector<std::string> bodies = {
      "\x82\xa8\x90\xa2\x98\x62\x82\xc9\x82\xc8\x82\xc1\x82\xc4\x82\xa8\x82\xe8\x82\xdc\x82\xb7\x81\x42\r\n"
      "\x8e\x91\x97\xbf\x82\xf0\x93\x59\x95\x74\x82\xb5\x82\xdc\x82\xb7\x81\x42\r\n",
      "\x97\x88\x8f\x54\x82\xcc\x89\xef\x8b\x63\x82\xcd\x8c\xdf\x8c\xe3\x8e\x4f\x8e\x9e\x82\xa9\x82\xe7\x82\xc5\x82\xb7\x81\x42\r\n"
      "..\r\n\x88\xc8\x8f\xe3\r\n",
      "> \x91\x4f\x82\xcc\x83\x81\x81\x5b\x83\x8b\r\n> \x88\xf8\x97\x70\r\n\r\n\x97\xb9\x89\xf0\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42",
  };
  // Every random choice draws from this one generator, so adding, dropping or reordering a draw
  // changes the later items for the same seed.
  std::mt19937 rng(seed);
  MailBox box;
  // A negative count would turn into a huge size here and make reserve throw.
  box.Items.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto item = std::make_shared<MailItem>();
    std::u16string name = Pick(rng, names);
    item->From = name + u" <user" + Ascii(std::to_string(rng() % 500)) + u"@example.co.jp>";
    item->To = u"自分 <me@example.jp>";
    // Both remainders are added to 10, so the parts keep two digits: i = 57 gives 2024/10/27
    // 09:17.
    item->Date = u"2024/10/" + Ascii(std::to_string(10 + i % 20)) + u" 09:" + Ascii(std::to_string(10 + i % 50));
    item->Subject = Pick(rng, subjects) + u" (#" + Ascii(std::to_string(i)) + u")";
    item->Size = Ascii(std::to_string(1000 + rng() % 9000));
    item->ContentType = u"text/plain; charset=\"ISO-2022-JP\"";
    item->MessageId = u"<" + Ascii(std::to_string(i)) + u".20241010@mail.example.co.jp>";
    // i is tested first because it is the modulus below; the parent is thus an earlier item. About
    // two items in three become replies.
    if (i > 0 && rng() % 3 != 0)
      item->InReplyTo = u"<" + Ascii(std::to_string(rng() % static_cast<unsigned>(i))) + u".20241010@mail.example.co.jp>";
    item->Uidl = u"UID" + Ascii(std::to_string(100000 + i));
    item->No = i + 1;
    item->Status = item->Mark = 1 + static_cast<int>(rng() % 2);
    item->Download = 1;
    item->Body = bodies[rng() % bodies.size()];
    box.Items.push_back(std::move(item));
  }
  return box;
}

// Mail as a list shows it: threads started now and then, replies going to a
// recent thread, some replies naming their parent only in References, some
// naming a message that is not in the box.
inline MailBox MakeThreads(int count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  MailBox box;
  // Item indices by thread; a thread starts with one entry, so thread.size() below is never zero.
  std::vector<std::vector<int>> threads;
  auto id = [](int i) { return u"<" + Ascii(std::to_string(i)) + u"@example.jp>"; };
  for (int i = 0; i < count; ++i) {
    auto item = std::make_shared<MailItem>();
    item->MessageId = id(i);
    unsigned r = rng() % 100;
    // The first item starts a thread whatever r is. After that about 30 in 100 start one, 5 name a
    // missing parent, 10 use References and 55 InReplyTo.
    if (threads.empty() || r < 30) {
      threads.push_back({i});
    } else if (r < 35) {
      // Left out of threads, so no later item replies to it.
      item->InReplyTo = u"<gone" + Ascii(std::to_string(i)) + u"@example.jp>";
    } else {
      std::size_t recent = std::min<std::size_t>(threads.size(), 40);
      // Counts back from the newest thread: with 100 threads the index is 60 to 99, with 3 it is 0
      // to 2.
      std::vector<int>& thread = threads[threads.size() - 1 - rng() % recent];
      int parent = thread[rng() % thread.size()];
      if (r < 45)
        item->References = id(parent);
      else
        item->InReplyTo = id(parent);
      thread.push_back(i);
    }
    box.Items.push_back(std::move(item));
  }
  return box;
}

}  // namespace derur::bench
