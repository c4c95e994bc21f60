// Every decoder on arbitrary bytes, and the round trips that must hold: encoding what a
// decoder gave and decoding it again gives the same value.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"

namespace decode = veskar::recordjar::decode;
namespace encode = veskar::recordjar::encode;

namespace {

void Check(bool ok, const char* what, std::string_view in) {
  if (ok) return;
  std::fprintf(stderr, "round trip of %s fails for %zu bytes\n", what, in.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    veskar::log::SetSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  std::string_view in(reinterpret_cast<const char*>(data), size);

  std::string keyword = decode::Keyword(in);
  Check(encode::Keyword(keyword) == keyword, "Keyword", in);

  auto keywords = decode::KeywordList(in);
  Check(decode::KeywordList(encode::KeywordList(keywords)) == keywords, "KeywordList", in);

  auto pairs = decode::PairList(in);
  Check(decode::PairList(encode::PairList(pairs)) == pairs, "PairList", in);

  auto strings = decode::StringList(in);
  Check(decode::StringList(encode::StringList(strings)) == strings, "StringList", in);

  auto keyed = decode::KeyedStringList(in);
  Check(decode::KeyedStringList(encode::KeyedStringList(keyed)) == keyed, "KeyedStringList", in);

  std::string bytes = decode::Bytes(in);
  Check(decode::Bytes(encode::Bytes(bytes)) == bytes, "Bytes", in);
  std::string str = decode::String(in);
  Check(decode::String(encode::String(str)) == str, "String", in);

  auto d = decode::Duration(in);
  Check(d.count() % 1000000000 == 0, "Duration (whole seconds)", in);
  Check(decode::Duration(encode::Duration(d)) == d, "Duration", in);

  if (auto t = decode::ParseDateTime(in)) {
    Check(decode::DateTime(encode::DateTime(*t)) == *t, "DateTime", in);
  }
  decode::DateTime(in);

  bool b = decode::Boolean(in);
  Check(decode::Boolean(encode::Boolean(b)) == b, "Boolean", in);
  int64_t i = decode::Integer(in);
  Check(decode::Integer(encode::Integer(i)) == i, "Integer", in);

  // Typed values straight from the bytes, through encode and back.
  if (size >= 8) {
    int64_t v;
    std::memcpy(&v, data, sizeof v);
    std::chrono::nanoseconds ns(v);
    auto rounded = decode::Duration(encode::Duration(ns));
    Check(rounded.count() % 1000000000 == 0, "encode::Duration (whole seconds)", in);
    // Within half a second, except near the ends of the range, where the value stays at
    // the last whole second inside it.
    constexpr int64_t kEdge = INT64_MAX / 1000000000 * 1000000000;
    if (v < kEdge && v > -kEdge) {
      int64_t diff = v / 2 - rounded.count() / 2;  // halved so that it cannot overflow
      Check(diff <= 250000000 && diff >= -250000000, "encode::Duration (nearest)", in);
    }
    Check(decode::Integer(encode::Integer(v)) == v, "encode::Integer", in);
    // Four-digit years, 0000 to 9999, are what the format can hold.
    int64_t secs = v % 315569520000;  // the seconds from year 0 to 9999
    if (secs < 0) secs += 315569520000;
    std::chrono::sys_seconds t(std::chrono::seconds(secs - 62167219200));
    Check(decode::DateTime(encode::DateTime(t)) == t, "encode::DateTime", in);
  }
  return 0;
}
