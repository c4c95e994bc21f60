#include "jartidy.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veskar::jartidy {
namespace {

namespace fs = std::filesystem;

// One run of the tool in-process.
struct Result {
  int status;
  std::string out, err;
};

// Makes new streams for each call, so two runs in one expression share nothing. Without in, the
// tool sees an empty standard input.
Result Tidy(std::vector<std::string> args, const std::string& in = "") {
  std::istringstream input(in);
  std::ostringstream out, err;
  int status = Run(args, input, out, err);
  return {status, out.str(), err.str()};
}

// A fresh directory for files, removed afterwards.
class JartidyFiles : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "jartidy-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in tmpl's own buffer, so dir_ can be set only
    // after the call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // The temporary stream is closed at the end of the statement, so the data is in the file before
  // the caller goes on. Existing content is truncated.
  static void Put(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
  }
  // Gives an empty string for a file that cannot be opened. On a FIFO it blocks until a writer
  // opens the other end, then reads until that writer closes it.
  static std::string Get(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  fs::path dir_;
};

TEST(Jartidy, CollapsesStringLists) {
  Result r = Tidy({}, "OnAction: N\n        : S\n        : E\n        : W\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Onaction: N : S : E : W\n%%\n");
  EXPECT_EQ(r.err, "");
}

TEST(Jartidy, DescriptionBecomesFreeText) {
  Result r = Tidy({}, "Ref: L1\nDescription: A quiet place.\n");
  EXPECT_EQ(r.out, "Ref: L1\n\nA quiet place.\n%%\n");
}

TEST(Jartidy, FreeTextFieldFromOption) {
  // With name as the free text, Description is an ordinary field and sets the alignment: 11
  // letters, so Ref gets 8 spaces. The second record has no other field, so no blank line comes
  // before its text.
  const std::string in = "Ref: O1\nName: a lantern\nDescription: Brass.\n%%\nName: a rope\n";
  EXPECT_EQ(Tidy({"-t", "name"}, in).out,
            "        Ref: O1\n"
            "Description: Brass.\n"
            "\n"
            "a lantern\n"
            "%%\n"
            "a rope\n"
            "%%\n");
  // The option takes one dash or two, its value after "=" or as the next argument, and the field
  // name in any case.
  EXPECT_EQ(Tidy({"-t=Name"}, in).out, Tidy({"--t", "NAME"}, in).out);
}

TEST(Jartidy, DropsCommentsAndCommentOnlyRecords) {
  // The middle record holds only a comment and vanishes together with its separator: three records
  // go in, two come out.
  Result r = Tidy({}, "// header\nRef: a\n// inside\n%%\n// nothing but this\n%%\nRef: b\n");
  EXPECT_EQ(r.out, "Ref: a\n%%\nRef: b\n%%\n");
}

TEST(Jartidy, EmptyInputGivesEmptyOutput) {
  Result r = Tidy({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(Jartidy, ArgumentsAfterOptionsAreIgnored) {
  // The first plain argument ends the options, so the -x after it is not reported as unknown; "--"
  // does the same in the next line.
  EXPECT_EQ(Tidy({"-t", "name", "extra", "-x"}, "Name: n\n").out, "n\n%%\n");
  EXPECT_EQ(Tidy({"--", "-x"}, "Name: n\n").out, "Name: n\n%%\n");
}

TEST(Jartidy, UsageText) {
  const std::string usage =
      "Usage: jartidy [-t freetext_field] [-i file] [-o file]\n"
      "\n"
      "  -i file\n"
      "    \tInput file to read (default stdin)\n"
      "  -o file\n"
      "    \tOutput file to write (default stdout)\n"
      "  -t fieldname\n"
      "    \tThe fieldname of the free text section. (default \"description\")\n"
      "\n"
      "The output file may be the same as the input file, resulting in the original\n"
      "file being overwritten.\n"
      "\n"
      "A regular file with a single link is then written to a new file beside it,\n"
      "which replaces it only once complete. Any other file (one with several hard links,\n"
      "one beside which no new file can be made, a FIFO or device) is written over in\n"
      "place and given its old content back if the new one cannot be written whole.\n"
      "Hang-up, interrupt, quit and terminate signals wait until the file is whole.\n"
      "Only a kill that cannot be caught (kill -9, a crash) during the write costs\n"
      "something: a new file beside the input is left behind (.FILE.jartidy-XXXXXX,\n"
      "the input intact), and a file written in place is left half written: keep a\n"
      "copy of such a file.\n"
      "\n" +
      std::string(34, ' ') +
      "* !WARNING! *\n"
      "\n"
      "All comments will be stripped from the output file. In addition all string\n"
      "lists will be collapsed. For example:\n"
      "\n"
      "  OnAction: N\n"
      "          : S\n"
      "          : E\n"
      "          : W\n"
      "\n"
      "Will be re-written in the output file as:\n"
      "\n"
      "  Onaction: N : S : E : W\n"
      "\n"
      "Camel cased field names, e.g OnAction, will be title cased, e.g. Onaction.\n"
      "\n"
      "Last of all, named free text fields, e.g. Description, will be turned into free\n"
      "text sections.\n"
      "\n"
      "You have been warned!\n";
  EXPECT_EQ(kUsage, usage);
  for (std::string help : {"-h", "-help", "--help"}) {
    Result r = Tidy({help}, "Name: x\n");
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_EQ(r.err, usage) << help;
    EXPECT_EQ(r.out, "") << help;
  }
}

TEST(Jartidy, CommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--verbose=1"}, "flag provided but not defined: -verbose"},
      {{"-i"}, "flag needs an argument: -i"},
      {{"-t", "name", "-o"}, "flag needs an argument: -o"},
      {{"---t"}, "bad flag syntax: ---t"},
      {{"-=x"}, "bad flag syntax: -=x"},
  };
  for (const Case& c : cases) {
    Result r = Tidy(c.args, "Name: x\n");
    EXPECT_EQ(r.status, 2) << c.message;
    // The message names the flag with a single dash and without its value, so --verbose=1 is
    // reported as -verbose. The usage text follows it.
    EXPECT_EQ(r.err, c.message + "\n" + kUsage);
    EXPECT_EQ(r.out, "") << c.message;
  }
}

TEST_F(JartidyFiles, InputAndOutputFiles) {
  Put(Path("in.vsk"), "Name: x\n");
  // Standard input holds a different record, which would show up in the output file if -i did not
  // take precedence.
  Result r = Tidy({"-i", Path("in.vsk"), "-o", Path("out.vsk")}, "Name: from stdin\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Get(Path("out.vsk")), "Name: x\n%%\n");
  EXPECT_EQ(Get(Path("in.vsk")), "Name: x\n");
  // A longer file already there is truncated.
  Put(Path("out.vsk"), std::string(1000, 'z'));
  Tidy({"-o", Path("out.vsk")}, "Ref: y\n");
  EXPECT_EQ(Get(Path("out.vsk")), "Ref: y\n%%\n");
}

TEST_F(JartidyFiles, RewritesInPlace) {
  const std::string path = Path("zone.vsk");
  Put(path, "// zone\nOnAction: N\n  : S\nRef: L1\n");
  // 0640 differs from the 0600 that mkstemp gives a new file, so the mode check below fails unless
  // the old mode is carried over.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  fs::create_symlink(path, Path("link.vsk"));
  Result r = Tidy({"-i", Path("link.vsk"), "-o=" + Path("link.vsk")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Get(path), "     Ref: L1\nOnaction: N : S\n%%\n");
  EXPECT_TRUE(fs::is_symlink(Path("link.vsk")));  // the link still leads to the file
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Nothing is left behind but the file and the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// A file that is not regular is written in place, never replaced by a regular file.
TEST_F(JartidyFiles, RewritesAFifoInPlace) {
  const std::string fifo = Path("pipe.vsk");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Written by the peer thread, so it may be read only after the join.
  std::string written;
  // The other end of the pipe: first the input, then whatever comes back.
  std::thread peer([&] {
    { std::ofstream(fifo, std::ios::binary) << "Name: x\n"; }
    // The block above has closed its stream, which gives the tool its end of input. Opening the
    // FIFO again, now for reading, waits until the tool opens it to write.
    written = Get(fifo);
  });
  Result r = Tidy({"-i", fifo, "-o", fifo});
  peer.join();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(written, "Name: x\n%%\n");
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// The reproduction of the fault: a device node that became a plain empty file.
TEST_F(JartidyFiles, RewritesADeviceInPlace) {
  const std::string null = Path("null.vsk");
  if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "making a device node needs root: " << std::strerror(errno);
  }
  Result r = Tidy({"-i", null, "-o", null});
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::is_character_file(null));
}

// A file with several names keeps them all, and a file in a directory that takes no new
// file is still rewritten: both in place, on the same inode.
TEST_F(JartidyFiles, RewritesInPlaceWhereNoNewFileCanReplaceIt) {
  const std::string in = "// zone\nRef: L1\nName: n\n";
  const std::string want = " Ref: L1\nName: n\n%%\n";
  struct stat before, after;

  Put(Path("zone.vsk"), in);
  fs::create_hard_link(Path("zone.vsk"), Path("other.vsk"));
  ASSERT_EQ(::stat(Path("zone.vsk").c_str(), &before), 0);
  EXPECT_EQ(Tidy({"-i", Path("zone.vsk"), "-o", Path("zone.vsk")}).err, "");
  // Read through the second name: had a new file replaced zone.vsk, other.vsk would still hold the
  // old content.
  EXPECT_EQ(Get(Path("other.vsk")), want);
  ASSERT_EQ(::stat(Path("zone.vsk").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);

  // Root may create files in a directory of mode 0555, so the refusal is made by hand.
  const fs::path ro = dir_ / "ro";
  fs::create_directory(ro);
  Put((ro / "zone.vsk").string(), in);
  ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
  // Fails as mkstemp would in a directory without write permission: -1, with errno set.
  SetTempFileMaker([](std::string*) {
    errno = EACCES;
    return -1;
  });
  // For an ordinary user the directory's mode is refusal enough, so the real mkstemp is put back
  // and tested.
  if (::geteuid() != 0) SetTempFileMaker(nullptr);
  Result r = Tidy({"-i", (ro / "zone.vsk").string(), "-o", (ro / "zone.vsk").string()});
  // The maker outlives this test, so it is reset at once. The directory gets its write permission
  // back as well, or TearDown could not empty it.
  SetTempFileMaker(nullptr);
  ::chmod(ro.c_str(), 0755);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Get((ro / "zone.vsk").string()), want);
  EXPECT_EQ(std::distance(fs::directory_iterator(ro), fs::directory_iterator()), 1);
}

// A read-only file is refused, as writing to it is, although the directory would let
// a new file replace it. Root may write any file, so the run is made as nobody.
TEST_F(JartidyFiles, ReadOnlyFileIsNotRewritten) {
  const std::string path = Path("zone.vsk");
  Put(path, "// zone\nName: x\n");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  // The file is nobody's own, so that a new file could be given its owner.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    Result r = Tidy({"-i", path, "-o", path});
    const bool refused =
        r.err.starts_with("Error writing output vsk: open " + path + ": ") && r.status == 0;
    if (!refused) std::fprintf(stderr, "jartidy said: %s\n", r.err.c_str());
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Get(path), "// zone\nName: x\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The rewritten file keeps its owner and group (only root can give a file away).
TEST_F(JartidyFiles, RewriteKeepsOwnerAndGroup) {
  const std::string path = Path("zone.vsk");
  Put(path, "Name: n\n");
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs root";
  // Plain numbers need no account behind them, and they differ from root's own IDs, which a newly
  // made file would normally get.
  ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  EXPECT_EQ(Tidy({"-i", path, "-o", path}).err, "");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Get(path), "Name: n\n%%\n");
}

// A rewrite that cannot be written whole (here the file size limit, which binds root
// too) reports it and leaves the file as it was, whichever way it was being written:
// the limit's signal, which by default ended the process half-way through an in-place
// write, is ignored by the tool itself.
TEST_F(JartidyFiles, FailedRewriteKeepsTheInput) {
  const std::string in = "Ref: L1\nOnAction: N\n  : S\n" + std::string(5000, 'x') + ": y\n";
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place" : "through a new file");
    const std::string path = Path(linked ? "linked.vsk" : "single.vsk");
    Put(path, in);
    if (linked) fs::create_hard_link(path, path + ".link");
    struct rlimit old_limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    limit.rlim_cur = in.size();
    auto old_handler = std::signal(SIGXFSZ, SIG_DFL);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    Result r = Tidy({"-i", path, "-o", path});
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(r.err, "Error writing output vsk: write " + path + ": File too large\n");
    EXPECT_EQ(Get(path), in);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()),
              linked ? 3 : 1);
  }
}

// A terminate signal in the middle of a rewrite ends the tool only once the file is
// whole and no new file is left beside it.
TEST_F(JartidyFiles, SignalMidRewriteLeavesNoTemporaryFile) {
  const std::string path = Path("zone.vsk");
  Put(path, "// zone\nRef: L1\nName: n\n");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetTempFileMaker([](std::string* templ) {
      int fd = ::mkstemp(templ->data());
      ::raise(SIGTERM);  // as if the operator stopped the run now
      return fd;
    });
    std::istringstream in;
    std::ostringstream out, err;
    jartidy::Run(std::vector<std::string>{"-i", path, "-o", path}, in, out, err);
    ::_exit(3);  // the signal was lost
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(Get(path), " Ref: L1\nName: n\n%%\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(JartidyFiles, UnreadableInputWritesNothing) {
  Put(Path("out.vsk"), "keep me\n");
  // A directory can be opened for reading on Linux and fails only at the read, so the output must
  // stay untouched until the input has been read, not just opened.
  for (std::string in : {Path("missing.vsk"), dir_.string()}) {
    Result r = Tidy({"-i", in, "-o", Path("out.vsk")});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.err, testing::StartsWith("Error reading input vsk: "));
    EXPECT_THAT(r.err, testing::HasSubstr(in));
    EXPECT_EQ(Get(Path("out.vsk")), "keep me\n");
  }
  EXPECT_EQ(
      Tidy({"-i", Path("missing.vsk")}).err,
      "Error reading input vsk: open " + Path("missing.vsk") + ": No such file or directory\n");
}

TEST_F(JartidyFiles, UnwritableOutput) {
  std::string out = Path("no/such/dir.vsk");
  Result r = Tidy({"-o", out}, "Name: x\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Error writing output vsk: open " + out + ": No such file or directory\n");
  EXPECT_EQ(r.out, "");
}

// The bundled zone files are kept in the normal layout: tidying them changes nothing.
TEST(JartidyBundled, ZoneFilesAreAlreadyTidy) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(VESKAR_DATA_DIR) / "zones")) {
    if (entry.path().extension() != ".vsk") continue;
    ++files;
    std::ifstream f(entry.path(), std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(f), {});
    // "jartidy" is a plain argument and is ignored, so the files are tidied with the default
    // options.
    Result r = Tidy({"jartidy"}, text);
    EXPECT_EQ(r.status, 0) << entry.path();
    EXPECT_EQ(r.err, "") << entry.path();
    EXPECT_EQ(r.out, text) << entry.path() << " is not in the normal layout";
  }
  // Without a minimum count, a wrong or empty directory would pass with nothing compared.
  EXPECT_GE(files, 3);
}

// The bundled configuration's greeting starts with a hard space that keeps the banner's
// first line indented: tidying the file keeps it, and a second tidy changes nothing.
TEST(JartidyBundled, ConfigGreetingKeepsItsHardSpace) {
  std::ifstream f(fs::path(VESKAR_DATA_DIR) / "config.vsk", std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(f), {});
  // Checked on the input first, since the checks below mean nothing if the file has lost the
  // character.
  ASSERT_NE(text.find("\n\n\u2420[CYAN]"), std::string::npos);
  Result first = Tidy({"-t", "server.greeting"}, text);
  EXPECT_NE(first.out.find("\n\n\u2420[CYAN]"), std::string::npos) << first.out;
  EXPECT_EQ(Tidy({"-t", "server.greeting"}, first.out).out, first.out);
}

}  // namespace
}  // namespace veskar::jartidy
