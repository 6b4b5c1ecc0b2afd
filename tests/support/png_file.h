#pragma once
// Reads a PNG file as straight-alpha RGBA (header only: for tests that link vesk_ui and libpng
// themselves). An unreadable file gives an empty image.

#include <png.h>

#include <cstring>
#include <filesystem>

#include "vesk/ui/offscreen.h"

namespace orba_test {

inline vesk_ui::RgbaImage read_png_file(const std::filesystem::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  vesk_ui::RgbaImage out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) out.pixels.clear();
  return out;
}

}  // namespace orba_test
