/*
 * Renders a scene offscreen, PNG-encodes it and writes it into the test's folder and into
 * ORBA_STILLS_DIR when that is set and not empty, reporting failures as gtest expectations rather
 * than stopping the test. It also tells whether an image is one colour and reads a PNG's width and
 * height from its IHDR header without decoding.
 */
#include "tests/support/screens/still_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace orba_test {

namespace {

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  // An error here is not checked; a folder that could not be made shows up as the failed write
  // below.
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "could not write " << path;
}

std::uint32_t big_endian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

}  // namespace

vesk_ui::RgbaImage write_still(const vesk_ui::Scene& scene, std::uint32_t width, std::uint32_t height,
                               const std::filesystem::path& folder, const std::string& name) {
  const vesk_ui::OffscreenRenderer renderer(width, height);
  vesk_ui::RgbaImage image = renderer.render_resilient(scene);
  auto png = vesk_ui::encode_png(image.width, image.height, image.pixels);
  EXPECT_TRUE(png.has_value()) << (png ? std::string() : png.error());
  // A failed encoding is already reported above; the rendered pixels still come back for the test
  // to check.
  if (!png) return image;
  write_bytes(folder / name, *png);
  if (const char* dir = std::getenv("ORBA_STILLS_DIR"); dir && *dir) write_bytes(std::filesystem::path(dir) / name, *png);
  return image;
}

bool is_one_colour(const vesk_ui::RgbaImage& image) {
  // Fewer than four bytes (no whole pixel) counts as one colour; the loop compares each later
  // pixel with the first four bytes, and i + 3 < size leaves out a trailing partial pixel.
  if (image.pixels.size() < 4) return true;
  for (std::size_t i = 4; i + 3 < image.pixels.size(); i += 4) {
    if (std::memcmp(&image.pixels[i], image.pixels.data(), 4) != 0) return false;
  }
  return true;
}

PngSize png_size(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // 24 bytes: the 8-byte signature, the first chunk's 4-byte length and 4-byte type (which must be
  // IHDR), then width and height as big-endian 32-bit values at offsets 16 and 20.
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (in.gcount() != sizeof header || std::memcmp(header, kSignature, 8) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0) {
    return {};
  }
  return {big_endian32(header + 16), big_endian32(header + 20)};
}

}  // namespace orba_test
