/*
 * Encodes test pictures in memory. JPEGs go through libjpeg with a memory destination, WebPs
 * through libwebp, and plain PNGs through vesk_ui's encoder. The other PNGs are built by hand:
 * png_bomb and encode_interlaced_png produce filtered scanlines, in Adam7 pass order when
 * interlaced, and png_file compresses them with zlib and wraps them in CRC-checked chunks.
 * png_header_only writes its chunks directly.
 */
#include "tests/vesk/media/test_pictures.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <webp/encode.h>
#include <zlib.h>

#include "vesk/ui/offscreen.h"

namespace orba_test {

std::vector<std::uint8_t> solid_rgba(std::uint32_t width, std::uint32_t height, Rgba c) {
  // The size is computed in size_t, so width × height × 4 is not limited to 32 bits. A zero side
  // gives an empty buffer.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = c.r;
    px[i + 1] = c.g;
    px[i + 2] = c.b;
    px[i + 3] = c.a;
  }
  return px;
}

namespace {

std::vector<std::uint8_t> jpeg_of_rgb(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb,
                                      int quality, JpegScans scans) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // libjpeg's standard error manager ends the process on a fatal error rather than returning.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates out and sets size as compression finishes; the bytes are copied out before
  // out is freed with std::free.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // TRUE limits the quantisation tables to baseline-compatible values.
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Called after jpeg_set_defaults, because the defaults set a single-scan script.
  if (scans == JpegScans::Progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg takes non-const rows but only reads them. Row n starts at n × width × 3.
    auto* row = const_cast<JSAMPROW>(rgb.data() + static_cast<std::size_t>(cinfo.next_scanline) * width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<std::uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> encode_jpeg(std::uint32_t width, std::uint32_t height, Rgba c, int quality, JpegScans scans) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = c.r;
    rgb[i + 1] = c.g;
    rgb[i + 2] = c.b;
  }
  return jpeg_of_rgb(width, height, rgb, quality, scans);
}

std::vector<std::uint8_t> encode_textured_jpeg(std::uint32_t width, std::uint32_t height, int quality, JpegScans scans) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  std::uint32_t seed = 0x12345678u;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // seed >> 29 is 0..7, so noise lies in -4..3, added to every channel.
      const int noise = static_cast<int>(seed >> 29) - 4;
      std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      auto ch = [&](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      // Red ramps with x from 0 to just under 255, and green does the same with y. Blue is a
      // checkerboard of 16-pixel squares at 0 or 160; for example x=16, y=0 gives (1+0)%2 = 1, so
      // 160.
      p[0] = ch(static_cast<int>(x * 255 / width) + noise);
      p[1] = ch(static_cast<int>(y * 255 / height) + noise);
      p[2] = ch(static_cast<int>(((x / 16 + y / 16) % 2) * 160) + noise);
    }
  }
  return jpeg_of_rgb(width, height, rgb, quality, scans);
}

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, Rgba c) {
  auto png = vesk_ui::encode_png(width, height, solid_rgba(width, height, c));
  // If the encoder fails, the result is an empty vector.
  return png ? std::move(*png) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> encode_webp(std::uint32_t width, std::uint32_t height, Rgba c) {
  const auto px = solid_rgba(width, height, c);
  std::uint8_t* out = nullptr;
  // The row stride is width × 4 bytes of tightly packed RGBA.
  const std::size_t size = WebPEncodeLosslessRGBA(px.data(), static_cast<int>(width), static_cast<int>(height),
                                                  static_cast<int>(width * 4), &out);
  std::vector<std::uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

std::vector<std::uint8_t> encode_lossy_webp(std::uint32_t width, std::uint32_t height, Rgba c) {
  const auto px = solid_rgba(width, height, c);
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeRGBA(px.data(), static_cast<int>(width), static_cast<int>(height),
                                          static_cast<int>(width * 4), 90, &out);
  std::vector<std::uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

namespace {

void put_be32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  // Most significant byte first; for example 13 becomes 00 00 00 0D.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

void put_chunk(std::vector<std::uint8_t>& b, const char* type, const std::vector<std::uint8_t>& data) {
  put_be32(b, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = b.size();
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  // The CRC covers the type and data but not the length, which is why start is taken after the
  // length is written.
  put_be32(b, static_cast<std::uint32_t>(crc32(0, b.data() + start, static_cast<uInt>(data.size() + 4))));
}

// A whole PNG from its header fields and its filtered, uncompressed rows.
std::vector<std::uint8_t> png_file(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour,
                                   bool interlaced, const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  // Compression and filter methods 0, then the interlace flag, 1 for Adam7.
  ihdr.insert(ihdr.end(), {depth, colour, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
  put_chunk(b, "IHDR", ihdr);
  // compressBound gives the worst-case size; compress2 rewrites size to the real length at level
  // 9, and idat is trimmed to it.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> idat(size);
  compress2(idat.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  idat.resize(size);
  put_chunk(b, "IDAT", idat);
  put_chunk(b, "IEND", {});
  return b;
}

// Adam7: where each pass starts and how far apart its pixels are.
struct Pass {
  std::uint32_t x0, y0, dx, dy;
};
constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

std::uint32_t pass_count(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
  // Pixels of a pass along one side, rounding up. For width 10 and pass x0=4, dx=8: (10-4+7)/8 =
  // 1. A start past the edge gives 0.
  return size > start ? (size - start + step - 1) / step : 0;
}

}  // namespace

std::vector<std::uint8_t> png_bomb(std::uint32_t width, std::uint32_t height, bool interlaced) {
  std::size_t raw = 0;
  if (!interlaced) {
    // Each row has one filter byte and then one bit per pixel. At 4096 wide that is 1 + 512 = 513
    // bytes, × 4096 rows = 2,101,248 zero bytes, which deflate shrinks to a few kilobytes.
    raw = static_cast<std::size_t>(height) * (1 + (width + 7) / 8);
  } else {
    for (const Pass& p : kAdam7) {
      const std::uint32_t cols = pass_count(width, p.x0, p.dx), rows = pass_count(height, p.y0, p.dy);
      // A pass with no columns or no rows contributes no bytes at all, not even filter bytes.
      if (cols && rows) raw += static_cast<std::size_t>(rows) * (1 + (cols + 7) / 8);
    }
  }
  // Depth 1, colour type 0 (greyscale). Zero filter bytes mean no filter, and zero pixels are
  // black.
  return png_file(width, height, 1, 0, interlaced, std::vector<std::uint8_t>(raw, 0));
}

std::vector<std::uint8_t> encode_interlaced_png(std::uint32_t width, std::uint32_t height,
                                                const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> raw;
  for (const Pass& p : kAdam7) {
    const std::uint32_t cols = pass_count(width, p.x0, p.dx), rows = pass_count(height, p.y0, p.dy);
    if (!cols || !rows) continue;
    for (std::uint32_t r = 0; r < rows; ++r) {
      raw.push_back(0);  // no filter
      for (std::uint32_t c = 0; c < cols; ++c) {
        // The source pixel at column x0 + c·dx and row y0 + r·dy; rgba must hold width × height ×
        // 4 bytes.
        const std::size_t at = (static_cast<std::size_t>(p.y0 + r * p.dy) * width + p.x0 + c * p.dx) * 4;
        raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(at), rgba.begin() + static_cast<std::ptrdiff_t>(at + 4));
      }
    }
  }
  // Depth 8, colour type 6: RGBA with 8 bits per channel.
  return png_file(width, height, 8, 6, true, raw);
}

std::vector<std::uint8_t> png_header_only(std::uint32_t width, std::uint32_t height) {
  // The signature is followed by the IHDR length of 13 and its type, written out in place.
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  };
  be32(width);
  be32(height);
  b.insert(b.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  // The CRC runs over 17 bytes from offset 12: the 4-byte type plus 13 header bytes.
  be32(static_cast<std::uint32_t>(crc32(0, b.data() + 12, 17)));
  // A token data chunk (the reader stops its header pass there) and the end chunk.
  auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
    be32(static_cast<std::uint32_t>(data.size()));
    const std::size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    be32(static_cast<std::uint32_t>(crc32(0, b.data() + start, static_cast<uInt>(data.size() + 4))));
  };
  chunk("IDAT", {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  chunk("IEND", {});
  return b;
}

}  // namespace orba_test
