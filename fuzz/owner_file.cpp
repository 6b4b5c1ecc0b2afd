// The history owner file: whatever it holds, the owner id is read from it when its whole
// content is an id (valid UTF-8, "user:" and at least one more byte, at most 4,096 bytes) and
// taken unchanged; otherwise a fresh id is written in its place. The file is written into a
// data folder of the harness's own; the writer only records what it would write.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "lib/text/utf8.h"
#include "src/history/store.h"

namespace {

void fail_if(bool broken) {
  if (broken) std::abort();
}

// A data folder made once, removed when the process ends.
struct DataHome {
  std::filesystem::path path;
  DataHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orba-fuzz-owner-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    std::filesystem::create_directories(path / "vesk" / "orba");
  }
  ~DataHome() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

bool holds_id(std::string_view content) {
  return content.size() > 5 && content.size() <= 4096 && content.starts_with("user:") && text::is_valid_utf8(content);
}

bool is_fresh_id(std::string_view id) {
  if (id.size() != 5 + 32 || !id.starts_with("user:")) return false;
  for (char c : id.substr(5))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DataHome home;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path file = home.path / "vesk" / "orba" / "history-owner";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) std::abort();
  }

  int writes = 0;
  std::string written;
  orba::OwnerIdSources sources;
  sources.load_identity = {};
  sources.env = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return home.path.string();
    return std::nullopt;
  };
  sources.write = [&](const std::filesystem::path& path, std::string_view id,
                      mode_t) -> std::expected<void, vesk::IoError> {
    fail_if(path != file);
    ++writes;
    written = id;
    return {};
  };

  const orba::OwnerIdentity owner = orba::history_owner(sources);
  fail_if(owner.owner_file_problem.has_value() || owner.owner_file_unsaved);
  if (holds_id(content)) {
    fail_if(owner.id != content || writes != 0);
    fail_if(orba::existing_history_owner(sources) != content);
    fail_if(!orba::save_owner_id(sources, owner.id));
  } else {
    fail_if(writes != 1 || owner.id != written || !is_fresh_id(owner.id));
    fail_if(orba::existing_history_owner(sources).has_value());
  }
  const std::filesystem::path history = orba::owner_history_path(home.path, owner.id);
  fail_if(history.parent_path() != home.path / "vesk" / "orba" / "history");
  return 0;
}
