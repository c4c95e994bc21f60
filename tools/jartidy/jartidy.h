// jartidy: reads one record jar and writes it back in the normal layout (aligned names,
// the standard field order, folded values, the free-text field as a free-text section,
// comments dropped). The program's main only hands its arguments and standard streams
// to Run, so the tests run the whole tool in-process.
//
// Thread safety: Run keeps no state of its own; runs on different files may overlap.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace veskar::jartidy {

// Runs the tool with args, the command line without the program name. in and out stand
// for standard input and output (used when -i or -o is not given); messages and the
// usage text go to err. Returns the exit status: 0 after a run, also one that could not
// open its files; 0 after -h or -help; 2 after a command-line error.
//
// When -i and -o name the same file it is rewritten in place through a new file that
// replaces it only once written completely, so an error never loses the input.
int Run(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);

// The usage text.
extern const char kUsage[];

}  // namespace veskar::jartidy
