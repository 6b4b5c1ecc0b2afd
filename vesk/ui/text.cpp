#include "vesk/ui/text.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "vesk/core/log.h"
#include "vesk/ui/scene.h"

namespace vesk_ui {
namespace {

// `text` with every run of combining marks cut to TextRenderer::kMaxMarksInARow, into `out`;
// false (and `out` untouched) when no run is longer. Bytes that are not UTF-8 count as no mark.
bool capped_marks(std::string_view text, std::string& out) {
  std::size_t run = 0;
  bool cut = false;
  for (std::size_t at = 0; at < text.size();) {
    const gunichar c = g_utf8_get_char_validated(text.data() + at, static_cast<gssize>(text.size() - at));
    const bool valid = c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2);
    const std::size_t len =
        valid ? static_cast<std::size_t>(g_utf8_next_char(text.data() + at) - (text.data() + at)) : 1;
    run = valid && g_unichar_ismark(c) ? run + 1 : 0;
    if (run > TextRenderer::kMaxMarksInARow) {
      if (!cut) out.assign(text.substr(0, at));
      cut = true;
    } else if (cut) {
      out.append(text.substr(at, len));
    }
    at += len;
  }
  return cut;
}

// The project's font setup. DejaVu Sans is named first so that every Latin, Greek and Cyrillic
// text measures the same on every machine; the system's own configuration is read only to find
// fonts for glyphs DejaVu lacks. Hinting is off so that widths scale linearly with the size.
constexpr const char* kFontsConf = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <alias binding="strong">
    <family>sans-serif</family>
    <prefer><family>DejaVu Sans</family></prefer>
  </alias>
  <match target="font">
    <edit name="hinting" mode="assign"><bool>false</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintnone</const></edit>
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
    <edit name="embeddedbitmap" mode="assign"><bool>false</bool></edit>
  </match>
</fontconfig>
)";

FcConfig* project_font_config() {
  static FcConfig* config = [] {
    FcConfig* c = FcConfigCreate();
    if (c && FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(kFontsConf), FcTrue) &&
        FcConfigBuildFonts(c)) {
      return c;
    }
    if (c) FcConfigDestroy(c);
    vesk::log("vesk::text")->warn("project font setup failed; using the system's");
    return static_cast<FcConfig*>(nullptr);
  }();
  return config;
}

std::string cache_key(std::string_view text, float px, float lh, std::optional<float> width) {
  std::string key;
  key.reserve(text.size() + 16);
  auto put = [&key](float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    key.append(reinterpret_cast<const char*>(&bits), sizeof bits);
  };
  put(px);
  put(lh);
  put(width ? *width : -1.0f);
  key.push_back(width ? '\1' : '\0');
  key.append(text);
  return key;
}

}  // namespace

TextLayout::TextLayout(PangoLayout* layout, std::string text, float font_size, float line_height,
                       std::optional<float> wrap_width, TextSize size, int lines, Rect ink)
    : layout_(layout), text_(std::move(text)), font_size_(font_size), line_height_(line_height),
      wrap_width_(wrap_width), size_(size), lines_(lines), ink_(ink) {}

TextLayout::~TextLayout() {
  if (layout_) g_object_unref(layout_);
}

TextRenderer::TextRenderer() : TextRenderer(1.0f) {}

TextRenderer::TextRenderer(float scale) {
  set_scale(scale);
  font_map_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (!font_map_) font_map_ = pango_cairo_font_map_new();
  if (FcConfig* config = project_font_config(); config && PANGO_IS_FC_FONT_MAP(font_map_)) {
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(font_map_), config);
  }
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(font_map_), 96.0);
  context_ = pango_font_map_create_context(font_map_);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context_, FALSE);
}

TextRenderer::~TextRenderer() {
  cache_.clear();
  lru_.clear();
  if (context_) g_object_unref(context_);
  if (font_map_) g_object_unref(font_map_);
}

void TextRenderer::set_scale(float scale) noexcept {
  scale_ = (std::isfinite(scale) && scale > 0) ? scale : 1.0f;
}

std::shared_ptr<const TextLayout> TextRenderer::layout(std::string_view text, float size,
                                                       float line_height,
                                                       std::optional<float> wrap_width) {
  float px = size * scale_;
  if (!std::isfinite(px) || px <= 0) px = 1.0f;
  px = std::min(px, 4096.0f);
  if (!std::isfinite(line_height) || line_height < 0) line_height = 0;
  if (wrap_width && (!std::isfinite(*wrap_width) || *wrap_width < 1.0f)) wrap_width = 1.0f;
  if (text.size() > kMaxTextBytes) {
    std::size_t cut = kMaxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }

  std::string capped;
  if (capped_marks(text, capped)) text = capped;

  std::string key = cache_key(text, px, line_height, wrap_width);
  if (auto it = cache_.find(key); it != cache_.end()) {
    ++hits_;
    lru_.splice(lru_.begin(), lru_, it->second.lru);
    return it->second.layout;
  }
  ++misses_;
  auto shaped = shape(text, px, line_height, wrap_width);
  if (cache_.size() >= kCacheCapacity) {
    cache_.erase(lru_.back());
    lru_.pop_back();
  }
  lru_.push_front(key);
  cache_.emplace(std::move(key), Entry{shaped, lru_.begin()});
  return shaped;
}

std::shared_ptr<const TextLayout> TextRenderer::shape(std::string_view text, float px,
                                                      float line_height,
                                                      std::optional<float> wrap_width) {
  PangoLayout* layout = pango_layout_new(context_);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family_static(font, kInterfaceFontFamily.data());
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);

  // Pango wants valid UTF-8; invalid bytes become U+FFFD rather than dropping the text.
  std::string valid;
  const char* end = nullptr;
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end)) {
    valid.assign(text);
  } else {
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    valid = fixed;
    g_free(fixed);
  }
  pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));

  if (line_height > 0) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(
                                      static_cast<int>(std::lround(px * line_height * PANGO_SCALE))));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  if (wrap_width) {
    pango_layout_set_width(layout, static_cast<int>(std::lround(*wrap_width * PANGO_SCALE)));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }

  PangoRectangle ink{};
  PangoRectangle logical{};
  pango_layout_get_extents(layout, &ink, &logical);
  const TextSize size{static_cast<float>(logical.width) / PANGO_SCALE,
                      static_cast<float>(logical.height) / PANGO_SCALE};
  const double s = PANGO_SCALE;
  const Rect ink_rect{ink.x / s, ink.y / s, (static_cast<double>(ink.x) + ink.width) / s,
                      (static_cast<double>(ink.y) + ink.height) / s};
  const int lines = pango_layout_get_line_count(layout);
  return std::make_shared<const TextLayout>(layout, std::string(text), px, line_height, wrap_width,
                                            size, lines, ink_rect);
}

TextSize TextRenderer::measure(std::string_view text, float size) {
  return layout(text, size, 0, std::nullopt)->size();
}

void TextRenderer::draw_text(Scene& scene, std::string_view text, float size,
                             const vesk::Color& color, Point pos) {
  scene.draw_text(layout(text, size, 0, std::nullopt), color, pos);
}

TextSize TextRenderer::measure_style(std::string_view text, const TextStyle& style, float width) {
  return layout(text, style.size, style.line_height, width)->size();
}

void TextRenderer::draw_style(Scene& scene, std::string_view text, const TextStyle& style,
                              const vesk::Color& color, Point pos, float width) {
  scene.draw_text(layout(text, style.size, style.line_height, width), color, pos);
}

TextRenderer& thread_text_renderer() {
  thread_local TextRenderer renderer;
  return renderer;
}

}  // namespace vesk_ui
