#include <gtest/gtest.h>

#include <settings/password_scramble.h>

namespace derur {
namespace {

// Stored forms made independently with Python: "=" + base64(cp932(value)
// XOR md5(cp932(user))), and base64 of the inverted bytes for the older form.
TEST(ScramblePassword, StoredFormsAndBack) {
  struct Case {
    OptW user;
    WStr password, stored;
  } cases[] = {
      {u"user", u"secret", u"=nXSow/Um"},
      {u"", u"secret", u"=p3jvq+p0"},
      {std::nullopt, u"secret", u"=p3jvq+p0"},  // no user counts as ""
      {u"taro", u"パスワード", u"=u/Y/xBXapUfUXw=="},
      // The last byte XORs to zero ("R" against the digest of "user"): it must not end the value.
      {u"user", u"abcdeR", u"=j3Oo1fUA"},
      {u"user", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScramblePassword(c.user, c.password, ScrambleDirection::Store), c.stored);
    EXPECT_EQ(ScramblePassword(c.user, c.stored, ScrambleDirection::Read), c.password);
  }
}

TEST(ScramblePassword, OlderFormReadsAndTheUserIsPartOfTheKey) {
  EXPECT_EQ(ScramblePassword(u"anyone", u"kJObj56MjA==", ScrambleDirection::Read), u"oldpass");
  EXPECT_EQ(ScramblePassword(u"anyone", u"fI98pw==", ScrambleDirection::Read), u"パス");
  EXPECT_EQ(ScramblePassword(u"anyone", u"np3/", ScrambleDirection::Read), u"ab");  // a stored terminator
  const WStr stored = ScramblePassword(u"taro", u"secret", ScrambleDirection::Store);
  EXPECT_NE(ScramblePassword(u"hanako", stored, ScrambleDirection::Read), u"secret");
  // A long password is neither cut on storing nor on reading.
  const WStr longPassword(400, u'p');
  EXPECT_EQ(ScramblePassword(u"u", ScramblePassword(u"u", longPassword, ScrambleDirection::Store),
                             ScrambleDirection::Read),
            longPassword);
}

}  // namespace
}  // namespace derur
