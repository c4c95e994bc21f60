// What VERSION reports: the server's version string, set when it is built, and the
// compiler that built it.
//
// Thread safety: constants.
#pragma once

#include <string>
#include <string_view>

namespace veskar::cmd {

// The build's version string ("v" and the project's version, as "v1.2.3"), or
// "unknown" when the build set none.
std::string_view Version();

// The name and version of the compiler that built the server ("g++", "12.2.0").
std::string_view CompilerName();
std::string CompilerVersion();

}  // namespace veskar::cmd
