#pragma once
// A fake yt-dlp for tests: a shell script named "yt-dlp" in a private folder, put first on
// PATH so that the code under test finds it as it would find the real program. Each run logs
// its arguments (NUL-separated, one file per run) and answers from a script: standard output,
// standard error, exit status, a sleep before answering, or endless output. Like yt-dlp, it
// reads standard input only for "--batch-file -" (or "-a -"), and it reads that input as
// yt-dlp's batch reader does, keeping both the bytes and the addresses they became.
//
// "--version" runs answer the version reply; every other run answers the reply set for its
// position among those runs (1, 2, ...) when there is one, else the default reply.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/paths.h"

namespace orba_test {

struct FakeReply {
  std::string out{};
  std::string err{};
  int status = 0;
  int sleep_seconds = 0;  // before anything is written
  bool endless = false;   // writes lines to standard output until killed
  bool held = false;      // waits, before anything is written, until `release()`
};

class FakeYtDlp {
 public:
  // Answers "--version" with "2024.08.06\n" and every other run with empty output, status 0.
  FakeYtDlp();

  void set_version(FakeReply reply);
  void set_reply(FakeReply reply);
  void set_reply_for_run(int run, FakeReply reply);  // run counts from 1, "--version" runs left out
  // Lets every held run (and every later one) answer.
  void release();

  // The arguments of each run so far (the program name left out), "--version" runs included.
  std::vector<std::vector<std::string>> calls() const;
  // The runs other than "--version" that have taken their reply (a run is logged in `calls`
  // when it starts, and takes its reply only after reading its standard input).
  int replied_runs() const;
  // What each run read on its standard input, in the same order (empty without a batch file).
  std::vector<std::string> inputs() const;
  // The addresses yt-dlp would have taken from each run's batch file, in the same order.
  std::vector<std::vector<std::string>> batch_urls() const;
  std::filesystem::path dir() const { return dir_.path(); }
  std::string program() const { return (dir_.path() / "yt-dlp").string(); }

 private:
  void write_reply(const std::string& name, const FakeReply& reply);
  TempDir dir_;
};

// A folder in `dir` holding links to what the fake's script needs besides the shell's built-ins
// (cat, sleep, yes, awk), for a PATH that offers nothing else.
std::filesystem::path fake_ytdlp_tools(const std::filesystem::path& dir);

// The interpreter of the real yt-dlp first on PATH (the program its "#!" line names, the one
// after "env" for "#!/usr/bin/env"), so that a test can run yt-dlp's own Python module on text;
// none when no yt-dlp script is on PATH.
std::optional<std::string> ytdlp_interpreter();

// Sets PATH for the scope and restores it after. Not safe while another thread starts a
// program: set it before such threads start and let them end before it goes.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value);
  ~ScopedPath();
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

  // PATH with `dir` put in front of the current value.
  static std::string prepended(const std::filesystem::path& dir);

 private:
  std::optional<std::string> before_;
};

}  // namespace orba_test
