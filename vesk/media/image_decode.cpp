#include "vesk/media/image_decode.h"

// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstring>

namespace vesk {
namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

std::string size_text(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

std::expected<void, std::string> check_header_size(std::uint32_t w, std::uint32_t h) {
  if (!Image::acceptable_size(w, h)) return std::unexpected("picture size " + size_text(w, h) + " is refused");
  return {};
}

void premultiply(std::vector<std::uint32_t>& px) {
  for (auto& p : px) {
    const std::uint32_t a = p >> 24;
    if (a == 0xff) continue;
    if (a == 0) {
      p = 0;
      continue;
    }
    auto mul = [a](std::uint32_t c) {
      const std::uint32_t t = c * a + 128;
      return (t + (t >> 8)) >> 8;
    };
    p = (a << 24) | (mul((p >> 16) & 0xff) << 16) | (mul((p >> 8) & 0xff) << 8) | mul(p & 0xff);
  }
}

std::expected<Image, std::string> finish(std::vector<std::uint32_t> px, ImageSize decoded, std::uint32_t max_side) {
  const ImageSize target = fitted_size(decoded.width, decoded.height, max_side);
  if (target != decoded) px = box_downscale(px, decoded, target);
  return Image::from_premultiplied(target.width, target.height, std::move(px));
}

// ---- JPEG (libjpeg-turbo). Its errors arrive through longjmp, so the decoding step keeps only
// plain C data in its own frame and writes the pixels into a vector owned by its caller.

struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpeg_fail(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegErrors*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}
void jpeg_quiet(j_common_ptr, int) {}

// The scale (n / 8) that keeps the longer side at least `max_side`, as small as possible.
unsigned jpeg_scale_eighths(std::uint32_t longer, std::uint32_t max_side) {
  if (longer <= max_side) return 8;
  for (unsigned n = 1; n < 8; ++n)
    if ((static_cast<std::uint64_t>(longer) * n + 7) / 8 >= max_side) return n;
  return 8;
}

// Fills `out` and `size`; false with `message` on failure.
bool jpeg_decode_into(std::span<const std::uint8_t> bytes, std::uint32_t max_side, std::vector<std::uint32_t>* out,
                      ImageSize* size, std::string* message) {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = jpeg_fail;
  errors.mgr.emit_message = jpeg_quiet;
  if (setjmp(errors.jump)) {
    *message = std::string("JPEG: ") + errors.message;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // Progressive pictures keep whole-picture coefficient buffers: bound them too.
  cinfo.mem->max_memory_to_use = 128L * 1024 * 1024;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (auto ok = check_header_size(cinfo.image_width, cinfo.image_height); !ok) {
    *message = ok.error();
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = kLittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;
  cinfo.scale_num = jpeg_scale_eighths(std::max(cinfo.image_width, cinfo.image_height), max_side);
  cinfo.scale_denom = 8;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_calc_output_dimensions(&cinfo);
  size->width = cinfo.output_width;
  size->height = cinfo.output_height;
  out->assign(static_cast<std::size_t>(size->width) * size->height, 0);
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    auto* row = reinterpret_cast<JSAMPROW>(out->data() + static_cast<std::size_t>(cinfo.output_scanline) * size->width);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

std::expected<Image, std::string> decode_jpeg(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
  std::vector<std::uint32_t> px;
  ImageSize size;
  std::string message;
  if (!jpeg_decode_into(bytes, max_side, &px, &size, &message)) return std::unexpected(message);
  return finish(std::move(px), size, max_side);  // opaque: already premultiplied
}

// ---- PNG (libpng's simplified reader).

std::expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
    return std::unexpected(std::string("PNG: ") + img.message);
  if (auto ok = check_header_size(img.width, img.height); !ok) {
    png_image_free(&img);
    return std::unexpected(ok.error());
  }
  img.format = kLittleEndian ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
  const ImageSize size{img.width, img.height};
  std::vector<std::uint32_t> px(static_cast<std::size_t>(size.width) * size.height);
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) {
    std::string m = std::string("PNG: ") + img.message;
    png_image_free(&img);
    return std::unexpected(m);
  }
  premultiply(px);
  return finish(std::move(px), size, max_side);
}

// ---- WebP (its own scaler brings it to size while decoding).

std::expected<Image, std::string> decode_webp(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::unexpected("WebP: decoder version mismatch");
  if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK)
    return std::unexpected("WebP: not a readable picture");
  if (config.input.has_animation) return std::unexpected("WebP: animated pictures are not shown");
  const auto w = static_cast<std::uint32_t>(config.input.width), h = static_cast<std::uint32_t>(config.input.height);
  if (auto ok = check_header_size(w, h); !ok) return std::unexpected(ok.error());
  const ImageSize target = fitted_size(w, h, max_side);
  if (target.width != w || target.height != h) {
    config.options.use_scaling = 1;
    config.options.scaled_width = static_cast<int>(target.width);
    config.options.scaled_height = static_cast<int>(target.height);
  }
  std::vector<std::uint32_t> px(static_cast<std::size_t>(target.width) * target.height);
  config.output.colorspace = kLittleEndian ? MODE_bgrA : MODE_Argb;  // premultiplied
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(px.data());
  config.output.u.RGBA.stride = static_cast<int>(target.width * 4);
  config.output.u.RGBA.size = px.size() * 4;
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return std::unexpected("WebP: decoding failed (status " + std::to_string(status) + ")");
  return Image::from_premultiplied(target.width, target.height, std::move(px));
}

// Per output position along one axis: the first source index and the weights (in 1/65536) of
// the source positions it covers; the weights of one output position sum to 65536.
struct Span {
  std::uint32_t first = 0;
  std::vector<std::uint32_t> weights;
};

std::vector<Span> box_spans(std::uint32_t from, std::uint32_t to) {
  std::vector<Span> spans(to);
  const double ratio = static_cast<double>(from) / to;
  for (std::uint32_t i = 0; i < to; ++i) {
    const double a = i * ratio, b = (i + 1) * ratio;
    const auto first = static_cast<std::uint32_t>(a);
    const auto last = std::max(first, std::min(from - 1, static_cast<std::uint32_t>(std::ceil(b) - 1)));
    Span& s = spans[i];
    s.first = first;
    std::uint32_t total = 0;
    for (std::uint32_t j = first; j <= last; ++j) {
      const double cover = std::min<double>(b, j + 1) - std::max<double>(a, j);
      const auto w = static_cast<std::uint32_t>(std::lround(cover / ratio * 65536.0));
      s.weights.push_back(w);
      total += w;
    }
    // Rounding leftovers go to the largest weight so that flat areas stay exactly flat.
    auto largest = std::max_element(s.weights.begin(), s.weights.end());
    *largest = *largest + 65536 - total;
  }
  return spans;
}

std::uint32_t blend(const std::uint32_t* px, std::size_t step, const Span& s) {
  std::uint64_t c[4] = {32768, 32768, 32768, 32768};
  for (std::size_t k = 0; k < s.weights.size(); ++k) {
    const std::uint32_t p = px[(s.first + k) * step];
    const std::uint64_t w = s.weights[k];
    c[0] += w * (p >> 24);
    c[1] += w * ((p >> 16) & 0xff);
    c[2] += w * ((p >> 8) & 0xff);
    c[3] += w * (p & 0xff);
  }
  auto ch = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(255, v >> 16)); };
  return (ch(c[0]) << 24) | (ch(c[1]) << 16) | (ch(c[2]) << 8) | ch(c[3]);
}

}  // namespace

ImageFormat sniff_image_format(std::span<const std::uint8_t> b) noexcept {
  auto starts = [&](std::initializer_list<std::uint8_t> sig, std::size_t at = 0) {
    if (b.size() < at + sig.size()) return false;
    return std::equal(sig.begin(), sig.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (starts({0xFF, 0xD8, 0xFF})) return ImageFormat::Jpeg;
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return ImageFormat::Png;
  if (starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8)) return ImageFormat::Webp;
  return ImageFormat::Unknown;
}

ImageSize fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) noexcept {
  const std::uint32_t longer = std::max(width, height);
  if (max_side == 0 || longer <= max_side) return {width, height};
  auto scaled = [&](std::uint32_t side) {
    const auto v = static_cast<std::uint32_t>((static_cast<std::uint64_t>(side) * max_side + longer / 2) / longer);
    return std::max<std::uint32_t>(1, v);
  };
  return width >= height ? ImageSize{max_side, scaled(height)} : ImageSize{scaled(width), max_side};
}

std::vector<std::uint32_t> box_downscale(std::span<const std::uint32_t> src, ImageSize from, ImageSize to) {
  if (from == to) return {src.begin(), src.end()};
  const auto xs = box_spans(from.width, to.width);
  const auto ys = box_spans(from.height, to.height);
  // Rows first (each source row to the new width), then columns.
  std::vector<std::uint32_t> rows(static_cast<std::size_t>(to.width) * from.height);
  for (std::uint32_t y = 0; y < from.height; ++y) {
    const std::uint32_t* line = src.data() + static_cast<std::size_t>(y) * from.width;
    std::uint32_t* dst = rows.data() + static_cast<std::size_t>(y) * to.width;
    for (std::uint32_t x = 0; x < to.width; ++x) dst[x] = blend(line, 1, xs[x]);
  }
  std::vector<std::uint32_t> out(static_cast<std::size_t>(to.width) * to.height);
  for (std::uint32_t y = 0; y < to.height; ++y)
    for (std::uint32_t x = 0; x < to.width; ++x)
      out[static_cast<std::size_t>(y) * to.width + x] = blend(rows.data() + x, to.width, ys[y]);
  return out;
}

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
  switch (sniff_image_format(bytes)) {
    case ImageFormat::Jpeg:
      return decode_jpeg(bytes, max_side);
    case ImageFormat::Png:
      return decode_png(bytes, max_side);
    case ImageFormat::Webp:
      return decode_webp(bytes, max_side);
    case ImageFormat::Unknown:
      break;
  }
  return std::unexpected("not a JPEG, PNG or WebP picture");
}

}  // namespace vesk
