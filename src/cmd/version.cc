// VERSION: the server's version and the compiler that built it.

#include "cmd/version.h"

#include <fmt/format.h>

#include "cmd/registry.h"
#include "cmd/state.h"

#ifndef VESKAR_SERVER_VERSION
#define VESKAR_SERVER_VERSION ""
#endif

namespace veskar::cmd {
namespace {

class VersionCmd final : public Handler {
 public:
  void Process(State& s) const override {
    s.Msg().Actor().SendInfo("Version ", Version(), ", built with ", CompilerName(), " version ",
                             CompilerVersion());
    s.SetOk();
  }
};

}  // namespace

std::string_view Version() {
  // The macro must expand to a string literal: the returned view points into static storage, so it
  // outlives this call.
  constexpr std::string_view v = VESKAR_SERVER_VERSION;
  return v.empty() ? "unknown" : v;
}

// Clang is tested first because it defines __GNUC__ as well; with the tests swapped, a clang build
// would call itself g++.
std::string_view CompilerName() {
#if defined(__clang__)
  return "clang++";
#elif defined(__GNUC__)
  return "g++";
#else
  return "unknown";
#endif
}

// Tests in the same order as CompilerName, so that name and number describe one compiler: 12, 2
// and 0 give "12.2.0".
std::string CompilerVersion() {
#if defined(__clang__)
  return fmt::format("{}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
  return fmt::format("{}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
  return "unknown";
#endif
}

VESKAR_COMMAND(VersionCmd, "VERSION");

}  // namespace veskar::cmd
