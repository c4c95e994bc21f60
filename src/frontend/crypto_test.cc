#include "frontend/crypto.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace veskar::frontend {
namespace {

// The key is MD5 in lower-case hex of the ID exactly as typed: case matters.
TEST(AccountKeyTest, LowerHexMD5OfTheIDAsTyped) {
  EXPECT_EQ(AccountKey(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(AccountKey("Account"), "08bd40c7543007ad06e4fce31618f6ec");
  EXPECT_EQ(AccountKey("account"), "e268443e43d93dab7ebef303bbe9642f");
}

// A random source that hands out the given bytes, then fails.
RandomSource Scripted(std::deque<unsigned char> bytes) {
  return [bytes = std::move(bytes)](std::span<unsigned char> out) mutable {
    if (bytes.size() < out.size()) return false;
    for (unsigned char& b : out) {
      b = bytes.front();
      bytes.pop_front();
    }
    return true;
  };
}

// Each byte maps to (b & 127) | 32; blanks and DEL are drawn again at the same
// position, so no salt character is ever a blank or a control character.
TEST(SaltTest, MapsBytesAndRedrawsBlankAndDelete) {
  // 0x00 -> blank (redrawn: 0x7f -> DEL, redrawn: 0x41 -> "a"), 0xc1 -> "a", "~" stays.
  auto salt = MakeSalt(3, Scripted({0x00, 0xc1, '~', 0x7f, 'A'}));
  ASSERT_TRUE(salt.has_value());
  EXPECT_EQ(*salt, "aa~");

  auto real = MakeSalt(4096);
  ASSERT_TRUE(real.has_value());
  ASSERT_EQ(real->size(), 4096u);
  for (char c : *real) {
    EXPECT_GE(c, '!');
    EXPECT_LE(c, '~');
  }
}

// A failing random source gives no salt at all, never a predictable one.
TEST(SaltTest, FailingSourceGivesNoSalt) {
  EXPECT_FALSE(MakeSalt(4, Scripted({})).has_value());
  EXPECT_FALSE(MakeSalt(2, Scripted({'a', ' '})).has_value());  // fails on the redraw
}

// SHA-512 of salt then password, URL-safe Base64 with padding.
TEST(DigestTest, SaltedSha512InUrlSafeBase64) {
  Digest d = PasswordDigest("salt", "password");
  EXPECT_EQ(
      EncodeDigest(d),
      "KQjSwo38BHdB_FkKAm_63iN6srp-EmbwEP5JveVItZh6U0qGZVoNF_M2WI5UDNZvZyNLFSu7ZFtLuFdYoTJdZA==");
  EXPECT_TRUE(SameBytes(d, PasswordDigest("sal", "tpassword")));
  EXPECT_FALSE(SameBytes(d, PasswordDigest("salt", "Password")));
}

TEST(SameBytesTest, ComparesLengthAndContent) {
  EXPECT_TRUE(SameBytes("abc", "abc"));
  EXPECT_FALSE(SameBytes("abc", "abd"));
  EXPECT_FALSE(SameBytes("abc", "abcd"));
  EXPECT_TRUE(SameBytes("", ""));
}

TEST(ZeroTest, OverwritesEveryByte) {
  std::string s = "secret";
  Zero(s);
  EXPECT_EQ(s, std::string(6, '\0'));
}

// Costs small enough for a test; the format is the same as with real ones.
constexpr HashCost kCheap{64, 1};

// An argon2id field is the standard encoded string with the costs asked for, a salt of
// its own (two hashes of one password differ) and no trace of the account's salt.
TEST(HashPasswordTest, Argon2idIsTheStandardEncodedString) {
  std::optional<std::string> a =
      HashPassword(PasswordScheme::kArgon2id, "salt", "password12", kCheap);
  std::optional<std::string> b =
      HashPassword(PasswordScheme::kArgon2id, "salt", "password12", kCheap);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->starts_with("$argon2id$v=19$m=64,t=1,p=1$")) << *a;
  EXPECT_NE(*a, *b);
  // Costs below argon2's minimum are raised to it rather than failing.
  std::optional<std::string> low = HashPassword(PasswordScheme::kArgon2id, "", "pw", {1, 0});
  ASSERT_TRUE(low);
  EXPECT_TRUE(low->starts_with("$argon2id$v=19$m=8,t=1,p=1$")) << *low;
  // sha512 is the digest of the file format as it always was.
  EXPECT_EQ(HashPassword(PasswordScheme::kSha512, "salt", "password12"),
            EncodeDigest(PasswordDigest("salt", "password12")));
}

// Either kind of stored field logs in under either setting; only a match is ever
// rehashed, and only towards what the setting asks for.
TEST(CheckPasswordTest, EitherKindUnderEitherSetting) {
  const std::string sha = EncodeDigest(PasswordDigest("saltsalt", "password12"));
  const std::string argon =
      *HashPassword(PasswordScheme::kArgon2id, "saltsalt", "password12", kCheap);
  const std::string costly =
      *HashPassword(PasswordScheme::kArgon2id, "saltsalt", "password12", {128, 2});
  struct Case {
    const std::string& stored;
    std::string typed;
    PasswordScheme scheme;
    bool match, rehash;
  } cases[] = {
      {sha, "password12", PasswordScheme::kSha512, true, false},
      {sha, "password13", PasswordScheme::kSha512, false, false},
      {sha, "password12", PasswordScheme::kArgon2id, true, true},
      {sha, "password13", PasswordScheme::kArgon2id, false, false},
      {argon, "password12", PasswordScheme::kSha512, true, false},  // never back to SHA-512
      {argon, "password13", PasswordScheme::kSha512, false, false},
      {argon, "password12", PasswordScheme::kArgon2id, true, false},
      {argon, "password13", PasswordScheme::kArgon2id, false, false},
      {argon, "", PasswordScheme::kArgon2id, false, false},
      {costly, "password12", PasswordScheme::kArgon2id, true, true},  // other costs: rehash
  };
  for (const Case& c : cases) {
    PasswordCheck got = CheckPassword("saltsalt", c.stored, c.typed, c.scheme, kCheap);
    EXPECT_EQ(got.match, c.match) << c.stored << " " << c.typed;
    EXPECT_EQ(got.rehash, c.rehash) << c.stored << " " << c.typed;
  }
  // A field that is neither (damaged, or empty) matches nothing.
  for (std::string_view bad : {"", "$argon2id$", "$argon2id$v=19$m=64,t=1,p=1$xx$yy", "junk"}) {
    EXPECT_FALSE(
        CheckPassword("saltsalt", bad, "password12", PasswordScheme::kArgon2id, kCheap).match)
        << bad;
  }
}

}  // namespace
}  // namespace veskar::frontend
