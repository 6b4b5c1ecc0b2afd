#include "vesk/ui/native/pango_shaper.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>

#include "vesk/core/log.h"

namespace vesk_ui::native {
namespace {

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

double pango_pixels(int v) { return static_cast<double>(v) / PANGO_SCALE; }

class PangoShaper final : public TextShaper {
 public:
  PangoShaper() {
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
  ~PangoShaper() override {
    if (context_) g_object_unref(context_);
    if (font_map_) g_object_unref(font_map_);
  }
  PangoShaper(const PangoShaper&) = delete;
  PangoShaper& operator=(const PangoShaper&) = delete;

  ShapeResult shape(std::string_view text, float px, float line_height, std::optional<float> wrap_width) override {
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
    ShapeResult out;
    out.size = TextSize{static_cast<float>(logical.width) / PANGO_SCALE, static_cast<float>(logical.height) / PANGO_SCALE};
    const double s = PANGO_SCALE;
    out.ink = Rect{ink.x / s, ink.y / s, (static_cast<double>(ink.x) + ink.width) / s,
                   (static_cast<double>(ink.y) + ink.height) / s};
    out.lines = pango_layout_get_line_count(layout);
    out.shaped = std::make_unique<const PangoShapedText>(layout);
    return out;
  }

  bool cap_mark_runs(std::string_view text, std::size_t max_run, std::string& out) const override {
    std::size_t run = 0;
    bool cut = false;
    for (std::size_t at = 0; at < text.size();) {
      const gunichar c = g_utf8_get_char_validated(text.data() + at, static_cast<gssize>(text.size() - at));
      const bool valid = c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2);
      const std::size_t len =
          valid ? static_cast<std::size_t>(g_utf8_next_char(text.data() + at) - (text.data() + at)) : 1;
      run = valid && g_unichar_ismark(c) ? run + 1 : 0;
      if (run > max_run) {
        if (!cut) out.assign(text.substr(0, at));
        cut = true;
      } else if (cut) {
        out.append(text.substr(at, len));
      }
      at += len;
    }
    return cut;
  }

 private:
  PangoFontMap* font_map_ = nullptr;
  PangoContext* context_ = nullptr;
};

}  // namespace

PangoShapedText::~PangoShapedText() {
  if (layout_) g_object_unref(layout_);
}

std::pair<std::size_t, int> PangoShapedText::index_at(double x) const {
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(layout_, static_cast<int>(std::lround(x * PANGO_SCALE)), 0, &index, &trailing);
  return {static_cast<std::size_t>(std::max(index, 0)), trailing};
}

double PangoShapedText::x_of(std::size_t index) const {
  PangoRectangle pos{};
  const std::size_t bytes = std::string_view(pango_layout_get_text(layout_)).size();
  pango_layout_index_to_pos(layout_, static_cast<int>(std::min(index, bytes)), &pos);
  return pango_pixels(pos.x);
}

std::unique_ptr<TextShaper> make_pango_shaper() { return std::make_unique<PangoShaper>(); }

}  // namespace vesk_ui::native
