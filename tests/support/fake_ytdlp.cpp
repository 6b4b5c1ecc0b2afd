#include "tests/support/fake_ytdlp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orba_test {

namespace {

void write_text(const std::filesystem::path& p, const std::string& content) {
  // The file is truncated, and the stream is checked after writing, so a failed open and a failed
  // write both throw.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Single quotes for the shell; the folder is ours, but quote it properly all the same.
std::string shell_quote(std::string_view s) {
  // Inside single quotes a quote cannot be escaped, so each one closes the quoting, adds an
  // escaped quote and reopens: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// yt-dlp's batch reader (`read_batch_urls`) in awk: lines end at "\n", "\r\n" or "\r" (Python's
// universal newlines); on each, a byte order mark and leading white space go, an empty line
// and one that starts with "#", ";" or "]" is skipped, the line is cut at the first white
// space followed by "#", and trailing white space goes. White space is ASCII's and the
// separators \x1c-\x1f, as Python's "\s" has them (its non-ASCII spaces are left out here).
constexpr std::string_view kBatchReader =
    "BEGIN { RS = \"\\r\\n|\\r|\\n\" }\n"
    "{\n"
    "  sub(/^\\357\\273\\277/, \"\")\n"
    "  sub(/^[[:space:]\\034-\\037]+/, \"\")\n"
    "  if ($0 == \"\" || $0 ~ /^[#;\\]]/) next\n"
    "  sub(/[[:space:]\\034-\\037]#.*$/, \"\")\n"
    "  sub(/[[:space:]\\034-\\037]+$/, \"\")\n"
    "  print\n"
    "}\n";

}  // namespace

FakeYtDlp::FakeYtDlp() {
  // The p loop remembers the previous argument, so b takes the value after --batch-file or -a.
  // stdin.<n> is created for every call, empty when nothing is read, so the numbered files stay
  // contiguous. The runs counter counts only non-version calls, so reply.1 answers the first real
  // run even after a version probe. A held reply polls every 0.02 s until release() creates
  // "released". An endless reply is replaced by yes and never reaches its status.
  const std::string script = "#!/bin/sh\n"
                             "d=" + shell_quote(dir_.path().string()) + "\n"
                             "n=$(($(cat \"$d/calls\" 2>/dev/null || echo 0) + 1))\n"
                             "echo \"$n\" > \"$d/calls\"\n"
                             "for a in \"$@\"; do printf '%s\\000' \"$a\"; done > \"$d/argv.$n\"\n"
                             // Standard input is read only for "--batch-file -" (or "-a -"), as
                             // yt-dlp does, and its lines become addresses as yt-dlp's batch reader
                             // makes them (see kBatchReader).
                             "b=; p=\n"
                             "for a in \"$@\"; do\n"
                             "  if [ \"$p\" = --batch-file ] || [ \"$p\" = -a ]; then b=$a; fi\n"
                             "  p=$a\n"
                             "done\n"
                             "if [ \"$b\" = - ]; then cat > \"$d/stdin.$n\"; else : > \"$d/stdin.$n\"; fi\n"
                             "awk " + shell_quote(kBatchReader) + " \"$d/stdin.$n\" > \"$d/urls.$n\"\n"
                             "if [ \"$1\" = \"--version\" ]; then r=\"$d/version\"; else\n"
                             "  m=$(($(cat \"$d/runs\" 2>/dev/null || echo 0) + 1))\n"
                             "  echo \"$m\" > \"$d/runs\"\n"
                             "  if [ -d \"$d/reply.$m\" ]; then r=\"$d/reply.$m\"; else r=\"$d/reply\"; fi\n"
                             "fi\n"
                             "if [ -f \"$r/sleep\" ]; then sleep \"$(cat \"$r/sleep\")\"; fi\n"
                             "if [ -f \"$r/held\" ]; then while [ ! -e \"$d/released\" ]; do sleep 0.02; done; fi\n"
                             "if [ -f \"$r/endless\" ]; then exec yes 'endless output from the fake yt-dlp'; fi\n"
                             "cat \"$r/stderr\" >&2\n"
                             "cat \"$r/stdout\"\n"
                             "exit \"$(cat \"$r/status\")\"\n";
  const auto path = dir_.path() / "yt-dlp";
  write_text(path, script);
  // Mode 0755 lets the code under test execute the script.
  chmod(path.c_str(), 0755);
  // A version and a default reply are seeded here, so a call works before any setter runs.
  set_version(FakeReply{.out = "2024.08.06\n"});
  set_reply(FakeReply{});
}

void FakeYtDlp::write_reply(const std::string& name, const FakeReply& reply) {
  const auto d = dir_.path() / name;
  // Removing the folder first keeps a sleep, endless or held flag from an earlier reply from
  // surviving its replacement.
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  write_text(d / "stdout", reply.out);
  write_text(d / "stderr", reply.err);
  write_text(d / "status", std::to_string(reply.status));
  if (reply.sleep_seconds > 0) write_text(d / "sleep", std::to_string(reply.sleep_seconds));
  if (reply.endless) write_text(d / "endless", "");
  if (reply.held) write_text(d / "held", "");
}

// The flag file stays in place, so this held run and every later one pass straight through.
void FakeYtDlp::release() { write_text(dir_.path() / "released", ""); }

void FakeYtDlp::set_version(FakeReply reply) { write_reply("version", reply); }
void FakeYtDlp::set_reply(FakeReply reply) { write_reply("reply", reply); }
void FakeYtDlp::set_reply_for_run(int run, FakeReply reply) { write_reply("reply." + std::to_string(run), reply); }

// Reading stops at the first missing index; since the script writes stdin.<n> on every call, the
// result has one entry per call.
std::vector<std::string> FakeYtDlp::inputs() const {
  std::vector<std::string> out;
  for (int n = 1;; ++n) {
    const auto p = dir_.path() / ("stdin." + std::to_string(n));
    if (!std::filesystem::exists(p)) break;
    out.push_back(read_file(p));
  }
  return out;
}

std::vector<std::vector<std::string>> FakeYtDlp::batch_urls() const {
  std::vector<std::vector<std::string>> out;
  for (int n = 1;; ++n) {
    const auto p = dir_.path() / ("urls." + std::to_string(n));
    if (!std::filesystem::exists(p)) break;
    std::vector<std::string> urls;
    std::istringstream lines(read_file(p));
    // awk prints one address per line, so splitting on "\n" gives the list back. An input with no
    // addresses gives an empty list.
    for (std::string line; std::getline(lines, line);) urls.push_back(line);
    out.push_back(std::move(urls));
  }
  return out;
}

int FakeYtDlp::replied_runs() const {
  const auto p = dir_.path() / "runs";
  if (!std::filesystem::exists(p)) return 0;
  const std::string text = read_file(p);
  // std::stoi ignores the trailing newline that echo left; a missing or empty counter means no
  // replied runs.
  return text.empty() ? 0 : std::stoi(text);
}

std::vector<std::vector<std::string>> FakeYtDlp::calls() const {
  std::vector<std::vector<std::string>> out;
  for (int n = 1;; ++n) {
    const auto p = dir_.path() / ("argv." + std::to_string(n));
    if (!std::filesystem::exists(p)) break;
    const std::string bytes = read_file(p);
    std::vector<std::string> args;
    std::size_t start = 0;
    // printf ends every argument with NUL, so no trailing piece is lost, and an empty argument
    // becomes an empty string.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\0') {
        args.push_back(bytes.substr(start, i - start));
        start = i + 1;
      }
    }
    out.push_back(std::move(args));
  }
  return out;
}

// Only the first executable regular file named yt-dlp on PATH is inspected. "#!/usr/bin/env
// python3" yields python3, and "#!/usr/bin/python3" yields /usr/bin/python3. A file without "#!",
// or an empty interpreter, gives nullopt without trying later PATH entries.
std::optional<std::string> ytdlp_interpreter() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    const std::filesystem::path program = std::filesystem::path(dir) / "yt-dlp";
    if (::access(program.c_str(), X_OK) != 0 || !std::filesystem::is_regular_file(program)) continue;
    std::ifstream in(program, std::ios::binary);
    std::string first;
    std::getline(in, first);
    if (!first.starts_with("#!")) return std::nullopt;
    std::istringstream words(first.substr(2));
    std::string interpreter;
    words >> interpreter;
    if (std::filesystem::path(interpreter).filename() == "env") words >> interpreter;
    if (interpreter.empty()) return std::nullopt;
    return interpreter;
  }
  return std::nullopt;
}

ScopedPath::ScopedPath(const std::string& value) {
  // An unset PATH leaves before_ empty, so the destructor unsets PATH again instead of setting it
  // to an empty string.
  if (const char* old = std::getenv("PATH")) before_ = old;
  setenv("PATH", value.c_str(), 1);
}

ScopedPath::~ScopedPath() {
  if (before_) {
    setenv("PATH", before_->c_str(), 1);
  } else {
    unsetenv("PATH");
  }
}

std::string ScopedPath::prepended(const std::filesystem::path& dir) {
  const char* old = std::getenv("PATH");
  // The directory goes first so its yt-dlp wins; when PATH is unset, "/usr/bin:/bin" follows it.
  return dir.string() + ":" + (old ? old : "/usr/bin:/bin");
}

std::filesystem::path fake_ytdlp_tools(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const fs::path tools = dir / "tools";
  fs::create_directories(tools);
  // Each tool is linked from /usr/bin when present, else from /bin; a tool found in neither is
  // skipped. create_symlink throws if a link already exists, so each dir takes one call.
  for (const char* tool : {"cat", "sleep", "yes", "awk"}) {
    for (const char* from : {"/usr/bin/", "/bin/"}) {
      if (fs::exists(fs::path(from) / tool)) {
        fs::create_symlink(fs::path(from) / tool, tools / tool);
        break;
      }
    }
  }
  return tools;
}

}  // namespace orba_test
