// jartidy: reads one record jar and writes it back in the normal layout (aligned names,
// the standard field order, folded values, the free-text field as a free-text section,
// comments dropped). The program's main only hands its arguments and standard streams
// to Run, so the tests run the whole tool in-process.
//
// Thread safety: Run keeps no state of its own; runs on different files may overlap.
// SetTempFileMaker must not overlap a run.
#pragma once

#include <functional>
#include <iosfwd>
#include <span>
#include <string>

namespace veskar::jartidy {

// Runs the tool with args, the command line without the program name. in and out stand
// for standard input and output (used when -i or -o is not given); messages and the
// usage text go to err. Returns the exit status: 0 after a run, also one that could not
// open its files; 0 after -h or -help; 2 after a command-line error.
//
// When -i and -o name the same file it is rewritten, never losing the input: a regular
// file through a new file beside it (same mode, owner and group) that replaces it only
// once written completely and synced; a file that is not regular, has several hard
// links, or beside which no such file can be made, in place, given its old content back
// if the new one cannot be written whole. Writing output ignores SIGXFSZ for the whole
// process, so that the file size limit fails a write rather than ending the process
// half-way through it; while a file is rewritten, the calling thread holds back
// SIGHUP, SIGINT, SIGQUIT and SIGTERM, which are delivered once the file is whole and
// any new file beside it gone.
int Run(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);

// Makes the temporary file of a rewrite from the template *templ (ending "XXXXXX", which
// it replaces, as mkstemp does) and returns its descriptor, or -1 with errno set.
using TempFileMaker = std::function<int(std::string* templ)>;
// Replaces mkstemp for later runs (a null maker restores it), so that tests can stand for
// a directory that takes no new file even when they run as root. Not for use while a run
// is in progress.
void SetTempFileMaker(TempFileMaker maker);

// The usage text.
extern const char kUsage[];

}  // namespace veskar::jartidy
