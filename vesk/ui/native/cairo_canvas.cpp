/*
 * Draws scenes with cairo into memory. A `CairoCanvas` of fixed size makes its ARGB32 image
 * surface on the first non-empty render and reuses it. Each render clears the surface, replays the
 * scene onto it, then converts its premultiplied native words into the caller's straight-alpha
 * RGBA bytes. Opaque pixels only have red and blue swapped, and other pixels are unpremultiplied
 * through a shared 256×256 table. `paint_opaque` hands the caller's x-r-g-b buffer to
 * `paint_whole`.
 */
#include "vesk/ui/native/cairo_canvas.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "vesk/ui/native/cairo_replay.h"
#include "vesk/ui/native/picture_painter.h"
#include "vesk/ui/scene.h"

namespace vesk_ui::native {
namespace {

// The conversion below writes RGBA bytes as one little-endian word per pixel.
static_assert(std::endian::native == std::endian::little);

// 255·c/a for every premultiplied channel c ≤ a, by table: one lookup per channel.
struct Unpremultiply {
  std::uint8_t table[256][256];
  Unpremultiply() {
    for (int a = 0; a < 256; ++a) {
      for (int c = 0; c < 256; ++c) {
        // This rounds to the nearest value: a = 128 and c = 64 give (16320 + 64) / 128 = 128. The
        // min caps at 255 any channel that exceeds its alpha, and alpha 0 always gives 0.
        table[a][c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
      }
    }
  }
};

const Unpremultiply& unpremultiply() {
  // The table is built once, on first use, as a thread-safe local static, and every canvas shares
  // it.
  static const Unpremultiply t;
  return t;
}

// Opaque pixels only swap red and blue (0xAARRGGBB → bytes R, G, B, A).
inline std::uint32_t swap_red_blue(std::uint32_t p) {
  return (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
}

inline std::uint32_t straight(const Unpremultiply& u, std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  // The alpha picks the table row. Red moves from bits 16 to bits 0 and blue goes the other way,
  // so the little-endian word stores the bytes R, G, B, A.
  const std::uint8_t* ta = u.table[a];
  return static_cast<std::uint32_t>(ta[(p >> 16) & 0xff]) | (static_cast<std::uint32_t>(ta[(p >> 8) & 0xff]) << 8) |
         (static_cast<std::uint32_t>(ta[p & 0xff]) << 16) | (a << 24);
}

// Four pixels at once (the compiler's vector type: plain SIMD registers where the machine has
// them, scalar code otherwise).
typedef std::uint32_t Quad __attribute__((vector_size(16)));

inline Quad load(const std::uint32_t* p) {
  Quad q;
  std::memcpy(&q, p, sizeof q);
  return q;
}

inline void store(std::uint32_t* p, Quad q) { std::memcpy(p, &q, sizeof q); }

inline Quad swap_red_blue(Quad p) {
  return (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
}

void to_straight_rgba(const unsigned char* src, int stride, std::uint32_t w, std::uint32_t h,
                      std::uint8_t* out) {
  const Unpremultiply& u = unpremultiply();
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::size_t>(y) * stride);
    // Output rows are packed at w·4 bytes, while source rows step by cairo's stride.
    auto* o = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * w * 4);
    std::uint32_t x = 0;
    // Blocks of 16 pixels; a block with any pixel not opaque goes through the table.
    for (; x + 16 <= w; x += 16) {
      const Quad a = load(row + x), b = load(row + x + 4), c = load(row + x + 8), d = load(row + x + 12);
      // ANDing all sixteen pixels leaves alpha 0xff only when every one of them is 0xff.
      const Quad all = a & b & c & d;
      if ((all[0] & all[1] & all[2] & all[3]) >> 24 == 0xffu) {
        store(o + x, swap_red_blue(a));
        store(o + x + 4, swap_red_blue(b));
        store(o + x + 8, swap_red_blue(c));
        store(o + x + 12, swap_red_blue(d));
      } else {
        for (std::uint32_t i = x; i < x + 16; ++i) o[i] = straight(u, row[i]);
      }
    }
    // The last w mod 16 pixels are checked one by one.
    for (; x < w; ++x) {
      const std::uint32_t p = row[x];
      o[x] = (p >> 24) == 0xffu ? swap_red_blue(p) : straight(u, p);
    }
  }
}

class CairoCanvas final : public Canvas {
 public:
  CairoCanvas(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}
  ~CairoCanvas() override {
    if (surface_) cairo_surface_destroy(surface_);
  }
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;

  void render_into(const Scene& scene, RgbaImage& out) override {
    out.width = width_;
    out.height = height_;
    const std::size_t bytes = static_cast<std::size_t>(width_) * height_ * 4;
    out.pixels.resize(bytes);
    // An empty image needs no surface.
    if (bytes == 0) return;

    // A failed creation leaves `surface_` null, so the next render tries again; until then the
    // output is transparent black.
    if (!surface_) {
      cairo_surface_t* s =
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width_), static_cast<int>(height_));
      if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        surface_ = s;
      } else {
        cairo_surface_destroy(s);
      }
    }
    if (!surface_) {
      std::fill(out.pixels.begin(), out.pixels.end(), std::uint8_t{0});
      return;
    }
    cairo_surface_flush(surface_);
    unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    // The reused surface still holds the last frame, so it is zeroed directly. mark_dirty then
    // tells cairo that its memory changed behind its back.
    std::memset(data, 0, static_cast<std::size_t>(stride) * height_);
    cairo_surface_mark_dirty(surface_);

    cairo_t* cr = cairo_create(surface_);
    replay(scene, cr);
    cairo_destroy(cr);
    // Flushing makes all pending drawing land in `data` before it is read.
    cairo_surface_flush(surface_);
    to_straight_rgba(data, stride, width_, height_, out.pixels.data());
  }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace

std::unique_ptr<Canvas> make_cairo_canvas(std::uint32_t width, std::uint32_t height) {
  return std::make_unique<CairoCanvas>(width, height);
}

void paint_opaque(const Scene& scene, const vesk::Color& background, double scale, std::uint32_t* pixels,
                  std::uint32_t width, std::uint32_t height, std::size_t stride_bytes) {
  paint_whole(scene, background, scale,
              {pixels, static_cast<int>(width), static_cast<int>(height), stride_bytes});
}

}  // namespace vesk_ui::native
