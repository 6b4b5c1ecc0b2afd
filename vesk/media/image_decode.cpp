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
#include <deque>
#include <optional>

namespace vesk {
namespace {

// Bytes a decoder may keep for the whole source picture at once, per pixel of the bound. Most
// pictures stream row by row into the box filter, but some decoders must hold every pixel before
// the first row comes out: a progressive (or otherwise multi-scan) JPEG's coefficients, 6 bytes
// a pixel at full colour; a lossless WebP's pixels, 4; a lossy WebP's alpha plane, up to 5. With
// 24, a 1920 × 1080 picture fits in any of these forms under the store's 960 × 540 bound (12 MiB),
// and four store threads never hold more than about 50 MiB of them together.
constexpr std::uint64_t kWholePictureBytesPerPixel = 24;

// What a decoded picture must fit in: its longer side, and its pixels when `max_pixels` is set.
struct Fit {
  std::uint32_t max_side = 0;
  std::uint64_t max_pixels = 0;
  std::uint32_t side(std::uint32_t width, std::uint32_t height) const noexcept {
    return side_within(width, height, max_side, max_pixels);
  }
  // The most a decoder may hold for the whole source picture (see above); the pixel bound is
  // the longer side's square when only that is set.
  std::uint64_t whole_picture_bytes() const noexcept {
    std::uint64_t bound = max_pixels != 0 ? max_pixels : std::uint64_t{max_side} * max_side;
    if (bound == 0 || bound > Image::kMaxPixels) bound = Image::kMaxPixels;
    return bound * kWholePictureBytesPerPixel;
  }
};

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

std::string size_text(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

std::expected<void, std::string> check_header_size(std::uint32_t w, std::uint32_t h) {
  if (!Image::acceptable_size(w, h)) return std::unexpected("picture size " + size_text(w, h) + " is refused");
  return {};
}

// For a picture of the `kind` whose decoder would hold `held` bytes for all of it at once.
std::expected<void, std::string> check_whole_picture(const char* kind, std::uint32_t w, std::uint32_t h,
                                                     std::uint64_t held, Fit fit) {
  if (held <= fit.whole_picture_bytes()) return {};
  return std::unexpected("picture size " + size_text(w, h) + " is refused for a " + kind +
                         ", which is held whole while it decodes");
}

void premultiply(std::span<std::uint32_t> px) {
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

// The box filter fed one source row at a time: each row is brought to the new width at once and
// added into the (at most two) output rows it covers, so only those are held, whatever the
// source's height. The sums are those of a whole-picture pass, in any order, so the result is
// the same.
class BoxScaler {
 public:
  BoxScaler(ImageSize from, ImageSize to)
      : from_(from), to_(to), xs_(from == to ? std::vector<Span>{} : box_spans(from.width, to.width)),
        ys_(from == to ? std::vector<Span>{} : box_spans(from.height, to.height)), line_(to.width), out_(static_cast<std::size_t>(to.width) * to.height) {}

  ImageSize to() const noexcept { return to_; }

  void push_row(const std::uint32_t* src) {
    if (y_ >= from_.height) return;
    if (from_ == to_) {  // kept as it is
      std::copy(src, src + from_.width, out_.data() + static_cast<std::size_t>(y_++) * from_.width);
      return;
    }
    for (std::uint32_t x = 0; x < to_.width; ++x) line_[x] = blend(src, 1, xs_[x]);
    // Output rows from `done_` on whose span has begun take their share of this row.
    for (std::uint32_t oy = done_; oy < to_.height && ys_[oy].first <= y_; ++oy) {
      const Span& s = ys_[oy];
      const std::uint32_t k = y_ - s.first;
      if (k >= s.weights.size()) continue;
      std::uint64_t* acc = open_row(oy);
      const std::uint64_t w = s.weights[k];
      for (std::uint32_t x = 0; x < to_.width; ++x) {
        const std::uint32_t p = line_[x];
        acc[x * 4 + 0] += w * (p >> 24);
        acc[x * 4 + 1] += w * ((p >> 16) & 0xff);
        acc[x * 4 + 2] += w * ((p >> 8) & 0xff);
        acc[x * 4 + 3] += w * (p & 0xff);
      }
    }
    ++y_;
    while (done_ < to_.height && ys_[done_].first + ys_[done_].weights.size() <= y_) close_row();
  }

  std::vector<std::uint32_t> take() { return std::move(out_); }

 private:
  // Accumulators for output row `oy`, opened (at rounding's 32768) on first use.
  std::uint64_t* open_row(std::uint32_t oy) {
    const std::size_t slot = oy - done_;
    while (open_.size() <= slot) open_.emplace_back(static_cast<std::size_t>(to_.width) * 4, 32768);
    return open_[slot].data();
  }

  void close_row() {
    std::uint32_t* dst = out_.data() + static_cast<std::size_t>(done_) * to_.width;
    if (open_.empty()) open_row(done_);
    const std::vector<std::uint64_t>& acc = open_.front();
    auto ch = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(255, v >> 16)); };
    for (std::uint32_t x = 0; x < to_.width; ++x)
      dst[x] = (ch(acc[x * 4]) << 24) | (ch(acc[x * 4 + 1]) << 16) | (ch(acc[x * 4 + 2]) << 8) | ch(acc[x * 4 + 3]);
    open_.pop_front();
    ++done_;
  }

  ImageSize from_, to_;
  std::vector<Span> xs_, ys_;
  std::vector<std::uint32_t> line_;
  std::deque<std::vector<std::uint64_t>> open_;
  std::vector<std::uint32_t> out_;
  std::uint32_t y_ = 0, done_ = 0;
};

// The box filter for pixels that arrive scattered (the passes of an interlaced PNG): each adds
// its share straight into the output pixels it covers, and every output pixel is divided by the
// weight it received once all have arrived. It holds sums for the output alone (16 bytes a
// pixel), never source rows.
class ScatteredBoxScaler {
 public:
  ScatteredBoxScaler(ImageSize from, ImageSize to)
      : to_(to), xspans_(box_spans(from.width, to.width)), yspans_(box_spans(from.height, to.height)),
        xs_(cover_of(xspans_, from.width)), ys_(cover_of(yspans_, from.height)),
        sums_(static_cast<std::size_t>(to.width) * to.height * 4, 0) {}

  ImageSize to() const noexcept { return to_; }

  // Pixels `row[i]` at (first_x + i × step_x, y).
  void add_row(std::span<const std::uint32_t> row, std::uint32_t y, std::uint32_t first_x, std::uint32_t step_x) {
    for (std::uint32_t a = ys_.at[y]; a < ys_.at[y + 1]; ++a) {
      std::uint32_t* line = sums_.data() + static_cast<std::size_t>(ys_.target[a]) * to_.width * 4;
      const std::uint32_t wy = ys_.weight[a];
      for (std::size_t i = 0; i < row.size(); ++i) {
        const std::uint32_t x = first_x + static_cast<std::uint32_t>(i) * step_x, p = row[i];
        for (std::uint32_t b = xs_.at[x]; b < xs_.at[x + 1]; ++b) {
          const std::uint32_t w = joint_weight(wy, xs_.weight[b]);
          std::uint32_t* s = line + static_cast<std::size_t>(xs_.target[b]) * 4;
          s[0] += w * (p >> 24);
          s[1] += w * ((p >> 16) & 0xff);
          s[2] += w * ((p >> 8) & 0xff);
          s[3] += w * (p & 0xff);
        }
      }
    }
  }

  // The result, once every source pixel has been added.
  std::vector<std::uint32_t> take() {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(to_.width) * to_.height);
    for (std::uint32_t oy = 0; oy < to_.height; ++oy) {
      for (std::uint32_t ox = 0; ox < to_.width; ++ox) {
        std::uint64_t total = 0;  // the weight this output pixel received, added up as it was
        for (std::uint32_t wy : yspans_[oy].weights)
          for (std::uint32_t wx : xspans_[ox].weights) total += joint_weight(wy, wx);
        const std::size_t i = static_cast<std::size_t>(oy) * to_.width + ox;
        const std::uint32_t* s = sums_.data() + i * 4;
        auto ch = [&](std::uint32_t v) {
          return total == 0 ? 0u : static_cast<std::uint32_t>(std::min<std::uint64_t>(255, (v + total / 2) / total));
        };
        out[i] = (ch(s[0]) << 24) | (ch(s[1]) << 16) | (ch(s[2]) << 8) | ch(s[3]);
      }
    }
    sums_ = {};
    return out;
  }

 private:
  // In 1/65536 of an output pixel, so that a sum of them times 255 stays below 2^32.
  static std::uint32_t joint_weight(std::uint32_t wy, std::uint32_t wx) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(wy) * wx + 32768) >> 16);
  }

  // For each source position along one axis, the output positions that cover it and their
  // weights, flattened: position i's are entries [at[i], at[i + 1]).
  struct Cover {
    std::vector<std::uint32_t> at, target, weight;
  };

  static Cover cover_of(const std::vector<Span>& spans, std::uint32_t from) {
    std::vector<std::uint32_t> count(from + 1, 0);
    for (const Span& s : spans)
      for (std::size_t k = 0; k < s.weights.size(); ++k) ++count[s.first + k + 1];
    Cover c;
    c.at.resize(from + 1, 0);
    for (std::uint32_t i = 0; i < from; ++i) c.at[i + 1] = c.at[i] + count[i + 1];
    c.target.resize(c.at[from]);
    c.weight.resize(c.at[from]);
    std::vector<std::uint32_t> fill(c.at.begin(), c.at.end() - 1);
    for (std::uint32_t o = 0; o < spans.size(); ++o)
      for (std::size_t k = 0; k < spans[o].weights.size(); ++k) {
        const std::uint32_t at = fill[spans[o].first + k]++;
        c.target[at] = o;
        c.weight[at] = spans[o].weights[k];
      }
    return c;
  }

  ImageSize to_;
  std::vector<Span> xspans_, yspans_;
  Cover xs_, ys_;
  std::vector<std::uint32_t> sums_;
};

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

// Encoders write about ten scans; each scan of a multi-scan picture is a pass over all of its
// coefficients, so a file of a million tiny scans would cost minutes. libjpeg-turbo's own
// tools stop at 500.
constexpr int kJpegMaxScans = 500;

// Called by libjpeg between the steps of reading the file.
void jpeg_watch_scans(j_common_ptr c) {
  if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number <= kJpegMaxScans) return;
  auto* e = reinterpret_cast<JpegErrors*>(c->err);
  std::snprintf(e->message, sizeof e->message, "more than %d scans", kJpegMaxScans);
  std::longjmp(e->jump, 1);
}

// What libjpeg keeps for a picture stored in several scans (progressive ones always): every
// coefficient of every component, 64 two-byte values per 8 × 8 block, the blocks rounded up to
// whole sampling units as libjpeg allocates them. Valid once the header has been read.
std::uint64_t jpeg_coefficient_bytes(const jpeg_decompress_struct& c) {
  std::uint64_t total = 0;
  const auto round_up = [](std::uint64_t n, std::uint64_t unit) { return (n + unit - 1) / unit * unit; };
  for (int i = 0; i < c.num_components; ++i) {
    const jpeg_component_info& comp = c.comp_info[i];
    total += round_up(comp.width_in_blocks, static_cast<std::uint64_t>(comp.h_samp_factor)) *
             round_up(comp.height_in_blocks, static_cast<std::uint64_t>(comp.v_samp_factor)) * sizeof(JBLOCK);
  }
  return total;
}

// The size from the header checked, and a picture in several scans refused unless its
// coefficients fit the whole-picture bound, before libjpeg allocates them (which it does in
// `jpeg_start_decompress`).
std::expected<void, std::string> check_jpeg_header(jpeg_decompress_struct& c, Fit fit) {
  if (auto ok = check_header_size(c.image_width, c.image_height); !ok || !jpeg_has_multiple_scans(&c)) return ok;
  return check_whole_picture(c.progressive_mode ? "progressive JPEG" : "multi-scan JPEG", c.image_width,
                             c.image_height, jpeg_coefficient_bytes(c), fit);
}

// The scale (n / 8) that keeps the longer side at least `max_side`, as small as possible.
unsigned jpeg_scale_eighths(std::uint32_t longer, std::uint32_t max_side) {
  if (longer <= max_side) return 8;
  for (unsigned n = 1; n < 8; ++n)
    if ((static_cast<std::uint64_t>(longer) * n + 7) / 8 >= max_side) return n;
  return 8;
}

// Fills `out` and `size`; false with `message` on failure.
bool jpeg_decode_into(std::span<const std::uint8_t> bytes, Fit fit, std::optional<BoxScaler>* scaler,
                      std::vector<std::uint32_t>* line, std::string* message) {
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
  // The same bound again inside libjpeg, whose memory manager refuses (there is no backing
  // store) rather than go past it; the margin is for its row buffers and tables.
  cinfo.mem->max_memory_to_use = static_cast<long>(fit.whole_picture_bytes() + (std::uint64_t{4} << 20));
  jpeg_progress_mgr progress{};
  progress.progress_monitor = jpeg_watch_scans;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (auto ok = check_jpeg_header(cinfo, fit); !ok) {
    *message = ok.error();
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = kLittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;
  const std::uint32_t max_side = fit.side(cinfo.image_width, cinfo.image_height);
  cinfo.scale_num = jpeg_scale_eighths(std::max(cinfo.image_width, cinfo.image_height), max_side);
  cinfo.scale_denom = 8;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_calc_output_dimensions(&cinfo);
  const ImageSize decoded{cinfo.output_width, cinfo.output_height};
  scaler->emplace(decoded, fitted_size(decoded.width, decoded.height, max_side));
  line->assign(decoded.width, 0);
  jpeg_start_decompress(&cinfo);
  auto* row = reinterpret_cast<JSAMPROW>(line->data());
  while (cinfo.output_scanline < cinfo.output_height) {
    jpeg_read_scanlines(&cinfo, &row, 1);
    (*scaler)->push_row(line->data());  // opaque: already premultiplied
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

std::expected<Image, std::string> decode_jpeg(std::span<const std::uint8_t> bytes, Fit fit) {
  std::optional<BoxScaler> scaler;
  std::vector<std::uint32_t> line;
  std::string message;
  if (!jpeg_decode_into(bytes, fit, &scaler, &line, &message)) return std::unexpected(message);
  const ImageSize size = scaler->to();
  return Image::from_premultiplied(size.width, size.height, scaler->take());
}

// ---- PNG (libpng's row reader). Rows go into the box filter as they are decoded, so a small
// file that declares a large picture costs a few rows plus the result, never the full picture.
// Errors arrive through longjmp as with JPEG: the reading step keeps only plain C data in its own
// frame and works on a scaler owned by its caller.

struct PngErrors {
  std::jmp_buf jump;
  char message[200];
};

[[noreturn]] void png_fail(png_structp png, png_const_charp text) {
  auto* e = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(e->message, sizeof e->message, "%s", text ? text : "damaged picture");
  std::longjmp(e->jump, 1);
}
void png_quiet(png_structp, png_const_charp) {}

struct PngInput {
  const std::uint8_t* data;
  std::size_t left;
};

void png_read_input(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (length > in->left) png_error(png, "the picture is cut short");
  std::memcpy(out, in->data, length);
  in->data += length;
  in->left -= length;
}

// Puts each decoded row of a picture (straight alpha, in the memory order of vesk::Image's
// pixels) into a box filter for its size, made once the header has been read.
struct PngSink {
  Fit fit;
  std::optional<BoxScaler> rows;               // pictures stored row after row
  std::optional<ScatteredBoxScaler> scattered;  // interlaced pictures, whose passes cover the rows in turns
  std::vector<std::uint32_t> line;

  void begin(ImageSize from, bool interlaced) {
    const ImageSize to = fitted_size(from.width, from.height, fit.side(from.width, from.height));
    if (interlaced) {
      scattered.emplace(from, to);
    } else {
      rows.emplace(from, to);
    }
    line.resize(from.width);
  }
};

// libpng names chunks it should skip unread; none of these changes the pixels, and text or
// profile chunks can be large.
constexpr png_byte kPngSkippedChunks[] = {'i', 'C', 'C', 'P', 't', 'E', 'X', 't', 'z', 'T', 'X', 't', 'i', 'T', 'X', 't',
                                          's', 'P', 'L', 'T', 'e', 'X', 'I', 'f', 't', 'I', 'M', 'E'};

bool png_decode_into(std::span<const std::uint8_t> bytes, PngSink* sink, std::string* message) {
  PngErrors errors;
  PngInput input{bytes.data(), bytes.size()};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, png_fail, png_quiet);
  if (!png) {
    *message = "PNG: out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(errors.jump)) {
    *message = std::string("PNG: ") + (info ? errors.message : "out of memory");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &input, png_read_input);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kPngSkippedChunks,
                              static_cast<int>(sizeof kPngSkippedChunks / 4));
  png_set_chunk_malloc_max(png, 1u << 20);
  png_read_info(png, info);
  const std::uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (auto ok = check_header_size(width, height); !ok) {
    *message = ok.error();
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Every kind of PNG to 8-bit colour with alpha, gamma-corrected to sRGB like the rest of the
  // screen.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  if constexpr (kLittleEndian) {
    png_set_bgr(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  } else {
    png_set_add_alpha(png, 0xff, PNG_FILLER_BEFORE);
    png_set_swap_alpha(png);
  }
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) png_error(png, "unexpected row layout");
  sink->begin({width, height}, interlaced);
  auto* line = reinterpret_cast<png_bytep>(sink->line.data());
  if (!interlaced) {
    for (std::uint32_t y = 0; y < height; ++y) {
      png_read_row(png, line, nullptr);
      premultiply(sink->line);
      sink->rows->push_row(sink->line.data());
    }
  } else {
    // Without libpng's own interlace handling each pass arrives as a smaller picture of its own;
    // its pixels go where the pass puts them.
    for (int pass = 0; pass < 7; ++pass) {
      const std::uint32_t cols = PNG_PASS_COLS(width, pass), pass_rows = PNG_PASS_ROWS(height, pass);
      if (cols == 0 || pass_rows == 0) continue;
      for (std::uint32_t r = 0; r < pass_rows; ++r) {
        png_read_row(png, line, nullptr);
        std::span<std::uint32_t> row(sink->line.data(), cols);
        premultiply(row);
        sink->scattered->add_row(row, PNG_ROW_FROM_PASS_ROW(r, pass), PNG_PASS_START_COL(pass),
                                 1u << PNG_PASS_COL_SHIFT(pass));
      }
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

std::expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes, Fit fit) {
  PngSink sink;
  sink.fit = fit;
  std::string message;
  if (!png_decode_into(bytes, &sink, &message)) return std::unexpected(message);
  if (sink.rows) {
    const ImageSize size = sink.rows->to();
    return Image::from_premultiplied(size.width, size.height, sink.rows->take());
  }
  const ImageSize size = sink.scattered->to();
  return Image::from_premultiplied(size.width, size.height, sink.scattered->take());
}

// ---- WebP (its own scaler brings it to size while decoding).

// What libwebp keeps for the whole picture (4 bytes a pixel): a lossless picture's pixels; a
// lossy one's alpha plane, plus the pixels of that plane when it is coded losslessly (up to 5).
// A lossy picture without alpha goes through the scaler a few rows at a time.
std::uint64_t webp_whole_picture_bytes(const WebPBitstreamFeatures& f) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(f.width) * static_cast<std::uint64_t>(f.height);
  if (f.format == 2) return pixels * 4;
  return f.has_alpha || f.format != 1 ? pixels * 5 : 0;
}

std::expected<Image, std::string> decode_webp(std::span<const std::uint8_t> bytes, Fit fit) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::unexpected("WebP: decoder version mismatch");
  if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK)
    return std::unexpected("WebP: not a readable picture");
  if (config.input.has_animation) return std::unexpected("WebP: animated pictures are not shown");
  const auto w = static_cast<std::uint32_t>(config.input.width), h = static_cast<std::uint32_t>(config.input.height);
  if (auto ok = check_header_size(w, h); !ok) return std::unexpected(ok.error());
  if (auto ok = check_whole_picture(config.input.format == 2 ? "lossless WebP" : "translucent WebP", w, h,
                                    webp_whole_picture_bytes(config.input), fit);
      !ok)
    return std::unexpected(ok.error());
  const ImageSize target = fitted_size(w, h, fit.side(w, h));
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
  BoxScaler scaler(from, to);
  for (std::uint32_t y = 0; y < from.height; ++y) scaler.push_row(src.data() + static_cast<std::size_t>(y) * from.width);
  return scaler.take();
}

std::uint32_t side_within(std::uint32_t width, std::uint32_t height, std::uint32_t max_side,
                          std::uint64_t max_pixels) noexcept {
  const std::uint32_t longer = std::max(width, height);
  std::uint32_t side = max_side == 0 ? longer : std::min(max_side, longer);
  if (max_pixels == 0 || longer == 0) return side;
  const auto pixels = [&](std::uint32_t s) {
    const ImageSize f = fitted_size(width, height, s);
    return static_cast<std::uint64_t>(f.width) * f.height;
  };
  if (pixels(side) <= max_pixels) return side;
  // The fitted area grows with the side as side² × shorter / longer: start from that estimate and
  // step down past the rounding of the shorter side.
  const std::uint32_t shorter = std::max<std::uint32_t>(1, std::min(width, height));
  side = std::min<std::uint32_t>(
      side, static_cast<std::uint32_t>(std::sqrt(static_cast<double>(max_pixels) * longer / shorter)) + 1);
  while (side > 1 && pixels(side) > max_pixels) --side;
  return side;
}

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes, std::uint32_t max_side,
                                               std::uint64_t max_pixels) {
  const Fit fit{max_side, max_pixels};
  switch (sniff_image_format(bytes)) {
    case ImageFormat::Jpeg:
      return decode_jpeg(bytes, fit);
    case ImageFormat::Png:
      return decode_png(bytes, fit);
    case ImageFormat::Webp:
      return decode_webp(bytes, fit);
    case ImageFormat::Unknown:
      break;
  }
  return std::unexpected("not a JPEG, PNG or WebP picture");
}

}  // namespace vesk
