// What yt-dlp prints, through the real backend: a stand-in yt-dlp (made once, a shell script
// that prints a file) prints the input, and the backend maps it. The first byte picks the
// operation: the JSON listings (search, trending, channel, playlist) or the tab-separated
// fields of --print (video details, playback). Any output maps or fails with a message.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "quarnet/src/util/time.h"
#include "src/backend/ytdlp.h"

namespace fs = std::filesystem;

namespace {

// A fixed day, so a run maps the same input the same way.
class FixedClock final : public quarnet::WallClock {
 public:
  std::int64_t now_sec() const override { return 1'734'000'000; }
};

struct StandIn {
  fs::path folder;
  fs::path output;
  std::unique_ptr<orba::YtDlpBackend> backend;

  StandIn() {
    std::string folder_template = (fs::temp_directory_path() / "orba-fuzz-ytdlp-XXXXXX").string();
    if (!mkdtemp(folder_template.data())) std::abort();
    folder = folder_template;
    output = folder / "out";
    const fs::path program = folder / "yt-dlp";
    {
      std::ofstream script(program);
      script << "#!/bin/sh\n"
             << "if [ \"$1\" = --version ]; then echo 2025.01.01; exit 0; fi\n"
             << "exec /bin/cat '" << output.string() << "'\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    orba::YtDlpOptions options;
    options.program = program.string();
    options.clock = std::make_shared<FixedClock>();
    auto made = orba::YtDlpBackend::create(std::move(options));
    if (!made) {
      std::fprintf(stderr, "stand-in yt-dlp: %s\n", made.error().message.c_str());
      std::abort();
    }
    backend = std::move(*made);
  }
  ~StandIn() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

StandIn& stand_in() {
  static StandIn s;
  return s;
}

template <class R>
void check(const R& result) {
  if (!result && result.error().message.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  StandIn& s = stand_in();
  {
    std::ofstream out(s.output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
  }
  orba::YtDlpBackend& b = *s.backend;
  switch (data[0] % 6) {
    case 0: check(b.search("cats")); break;
    case 1: check(b.trending()); break;
    case 2: check(b.channel("UCX6OQ3DkcsbYNE6H8uQQuVA")); break;
    case 3: check(b.playlist("PLrAXtmErZgOeiKm4sgNOknGvNjby9efdf")); break;
    case 4: check(b.video("dQw4w9WgXcQ")); break;
    default: check(b.resolve_playback("dQw4w9WgXcQ")); break;
  }
  return 0;
}
