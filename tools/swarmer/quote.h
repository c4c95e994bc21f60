// Quoting of bytes for log lines: the text in double quotes, with escapes for quotes,
// backslashes, unprintable characters and bytes that are not UTF-8.
//
// Thread safety: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace veskar::swarmer {

// Returns s in double quotes. Printable ASCII and printable Unicode characters stand as
// they are; '"' and '\' are escaped with a backslash; \a \b \f \n \r \t \v have their
// short escapes; other control bytes and every byte that is not part of valid UTF-8 are
// written \xHH; other unprintable characters \uHHHH or \UHHHHHHHH.
std::string Quote(std::string_view s);

}  // namespace veskar::swarmer
