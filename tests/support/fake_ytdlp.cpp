#include "tests/support/fake_ytdlp.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace orba_test {

namespace {

void write_text(const std::filesystem::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Single quotes for the shell; the folder is ours, but quote it properly all the same.
std::string shell_quote(const std::string& s) {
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

}  // namespace

FakeYtDlp::FakeYtDlp() {
  const std::string script = "#!/bin/sh\n"
                             "d=" + shell_quote(dir_.path().string()) + "\n"
                             "n=$(($(cat \"$d/calls\" 2>/dev/null || echo 0) + 1))\n"
                             "echo \"$n\" > \"$d/calls\"\n"
                             "for a in \"$@\"; do printf '%s\\000' \"$a\"; done > \"$d/argv.$n\"\n"
                             "cat > \"$d/stdin.$n\"\n"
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
  chmod(path.c_str(), 0755);
  set_version(FakeReply{.out = "2024.08.06\n"});
  set_reply(FakeReply{});
}

void FakeYtDlp::write_reply(const std::string& name, const FakeReply& reply) {
  const auto d = dir_.path() / name;
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  write_text(d / "stdout", reply.out);
  write_text(d / "stderr", reply.err);
  write_text(d / "status", std::to_string(reply.status));
  if (reply.sleep_seconds > 0) write_text(d / "sleep", std::to_string(reply.sleep_seconds));
  if (reply.endless) write_text(d / "endless", "");
  if (reply.held) write_text(d / "held", "");
}

void FakeYtDlp::release() { write_text(dir_.path() / "released", ""); }

void FakeYtDlp::set_version(FakeReply reply) { write_reply("version", reply); }
void FakeYtDlp::set_reply(FakeReply reply) { write_reply("reply", reply); }
void FakeYtDlp::set_reply_for_run(int run, FakeReply reply) { write_reply("reply." + std::to_string(run), reply); }

std::vector<std::string> FakeYtDlp::inputs() const {
  std::vector<std::string> out;
  for (int n = 1;; ++n) {
    const auto p = dir_.path() / ("stdin." + std::to_string(n));
    if (!std::filesystem::exists(p)) break;
    out.push_back(read_file(p));
  }
  return out;
}

std::vector<std::vector<std::string>> FakeYtDlp::calls() const {
  std::vector<std::vector<std::string>> out;
  for (int n = 1;; ++n) {
    const auto p = dir_.path() / ("argv." + std::to_string(n));
    if (!std::filesystem::exists(p)) break;
    const std::string bytes = read_file(p);
    std::vector<std::string> args;
    std::size_t start = 0;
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

ScopedPath::ScopedPath(const std::string& value) {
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
  return dir.string() + ":" + (old ? old : "/usr/bin:/bin");
}

}  // namespace orba_test
