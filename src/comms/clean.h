// The input filter of a connection: turns the raw bytes of one typed line into clean
// text. No telnet negotiation is done: telnet command bytes and other control bytes
// are removed, and backspace or delete edits the text typed before it.
//
// Thread safety: a pure function of its argument.
#pragma once

#include <cstddef>
#include <span>

namespace veskar::comms {

// Filters line in place and returns the length of the clean text, which starts at
// line[0]. Kept: printable ASCII and every well-formed UTF-8 character except the C1
// controls and U+FFFD (which invalid bytes, telnet's 255 among them, decode to).
// Dropped: every other byte below 32 and above 126. A backspace (8) or delete (127)
// removes the last kept character; after a multi-byte character it also removes the
// characters that a removed combining mark (Mn, Me) sat on; at the start of the line
// it does nothing. Every byte of line past the clean text is zero afterwards, so no
// copy of the input lingers there.
size_t Clean(std::span<char> line) noexcept;

}  // namespace veskar::comms
