#pragma once
// Stills of screens for looking at: the drawn scene rendered offscreen, encoded as PNG and
// written into the test's folder and, when ORBA_STILLS_DIR is set, into that folder too.

#include <filesystem>
#include <string>

#include "vesk/ui/offscreen.h"
#include "vesk/ui/scene.h"

namespace orba_test {

// Renders `scene` at width × height and writes "<name>" (a file name ending in .png) into
// `folder` and into ORBA_STILLS_DIR when that is set. Returns the rendered pixels.
vesk_ui::RgbaImage write_still(const vesk_ui::Scene& scene, std::uint32_t width, std::uint32_t height,
                               const std::filesystem::path& folder, const std::string& name);

// Whether every pixel has the colour of the first one.
bool is_one_colour(const vesk_ui::RgbaImage& image);

// The width and height a PNG file's header gives; zeros when it is not a PNG.
struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
PngSize png_size(const std::filesystem::path& file);

}  // namespace orba_test
