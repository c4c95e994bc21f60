// Tests of the origin rules: the parsing of an origin and which ones a listener's
// policy allows.
#include <gtest/gtest.h>

#include "web/origin.h"

namespace veskar::web {
namespace {

// Covers both default ports, lower-casing and bracketed hosts, then one text or more for nearly
// every way the parser can refuse. The ports 0 and 65536 sit just outside the accepted range, and
// "80x" and "4080/" check that the whole port text must be digits.
TEST(ParseOrigin, ReadsSchemeHostAndPort) {
  struct Case {
    std::string_view text;
    std::optional<Origin> origin;
  } cases[] = {
      {"http://127.0.0.1:4080", Origin{"http", "127.0.0.1", 4080}},
      {"HTTPS://Play.Example.ORG", Origin{"https", "play.example.org", 443}},
      {"http://play.example.org", Origin{"http", "play.example.org", 80}},
      {"http://[::1]:4080", Origin{"http", "[::1]", 4080}},
      {"http://[::1]", Origin{"http", "[::1]", 80}},
      {"null", std::nullopt},
      {"", std::nullopt},
      {"ftp://127.0.0.1:4080", std::nullopt},
      {"http://", std::nullopt},
      {"http://127.0.0.1:", std::nullopt},
      {"http://127.0.0.1:0", std::nullopt},
      {"http://127.0.0.1:65536", std::nullopt},
      {"http://127.0.0.1:80x", std::nullopt},
      {"http://127.0.0.1:4080/", std::nullopt},
      {"http://evil.example/127.0.0.1:4080", std::nullopt},
      {"http://user@127.0.0.1:4080", std::nullopt},
      {"http://[::1", std::nullopt},
      {"http://[not-v6]:80", std::nullopt},
      {"http://[::1]x", std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh string for each case, since the parser leaves error alone when it succeeds.
    std::string error;
    std::optional<Origin> got = ParseOrigin(c.text, &error);
    EXPECT_EQ(got, c.origin) << c.text;
    // An error message must appear exactly when no origin is returned.
    EXPECT_EQ(error.empty(), got.has_value()) << c.text << ": " << error;
  }
}

// Builds one policy for each kind of listener host: loopback, name, wildcard and IPv6. The refused
// origins mostly differ from an allowed one in a single part, such as port 4081 for 4080, or no
// port, which reads as 80.
TEST(OriginPolicy, AllowsOnlyTheConfiguredOrigins) {
  std::vector<std::string> errors;
  const OriginPolicy loopback("127.0.0.1", 4080,
                              {"https://play.example.org", "http://proxy.example:8080", "bogus"},
                              &errors);
  // Only "bogus" lacks "://", so it alone leaves a message, while the two entries before it still
  // take effect. The assertion also guards the errors[0] below.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("bogus"), std::string::npos);
  const OriginPolicy named("play.example.org", 4080, {}, &errors);
  const OriginPolicy any("0.0.0.0", 4080, {}, &errors);
  const OriginPolicy v6("::1", 4080, {}, &errors);
  struct Case {
    const OriginPolicy* policy;
    std::string_view origin;
    bool allowed;
  } cases[] = {
      {&loopback, "", true},  // not a browser
      {&loopback, "http://127.0.0.1:4080", true},
      {&loopback, "https://127.0.0.1:4080", true},
      {&loopback, "http://localhost:4080", true},
      {&loopback, "http://[::1]:4080", true},
      {&loopback, "https://play.example.org", true},
      {&loopback, "https://play.example.org:443", true},
      {&loopback, "http://proxy.example:8080", true},
      {&loopback, "http://play.example.org", false},  // listed with https only
      {&loopback, "http://127.0.0.1:4081", false},
      {&loopback, "http://127.0.0.1", false},
      {&loopback, "http://evil.example:4080", false},
      {&loopback, "http://127.0.0.1:4080.evil.example", false},
      {&loopback, "null", false},
      {&named, "http://play.example.org:4080", true},
      {&named, "http://localhost:4080", false},
      {&any, "http://127.0.0.1:4080", true},
      {&any, "http://0.0.0.0:4080", false},
      {&any, "http://evil.example:4080", false},
      {&v6, "http://[::1]:4080", true},
      {&v6, "http://[0:0::1]:4080", false},  // browsers send the short form
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.policy->Allows(c.origin), c.allowed) << c.origin;
  }
}

// The accepted keys end in Q, w and g before the padding, and two of them also use '+' or '/' from
// the alphabet.
TEST(ValidWebSocketKey, SixteenBytesInBase64) {
  EXPECT_TRUE(ValidWebSocketKey("dGhlIHNhbXBsZSBub25jZQ=="));
  EXPECT_TRUE(ValidWebSocketKey("AAAAAAAAAAAAAAAAAAAA+w=="));
  EXPECT_TRUE(ValidWebSocketKey("/+9aZ0AAAAAAAAAAAAAAAg=="));
  // The refused keys have a wrong length (0, 22, 23, 25 and 32 characters), an '=' or '-' where a
  // Base64 character belongs, or a letter in place of the final '='. In the "+/==" key the '/'
  // stands for 63, whose low four bits are all set.
  for (std::string_view key :
       {"", "dGhlIHNhbXBsZSBub25jZQ", "dGhlIHNhbXBsZSBub25jZQ=", "dGhlIHNhbXBsZSBub25jZQ===",
        "dGhlIHNhbXBsZSBub25jZ===", "dGhlIHNhbXBsZSBub2-jZQ==", "dGhlIHNhbXBsZSBub25jZQ=A",
        "AAAAAAAAAAAAAAAAAAAA+/==",  // padding bits set: not the form of 16 bytes
        "c2l4dGVlbiBieXRlcyBhbmQgbW9yZQ=="}) {
    EXPECT_FALSE(ValidWebSocketKey(key)) << key;
  }
}

}  // namespace
}  // namespace veskar::web
