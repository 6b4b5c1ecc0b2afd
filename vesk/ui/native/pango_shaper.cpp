#include "vesk/ui/native/pango_shaper.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/log.h"

namespace vesk_ui::native {
namespace {

// The project's font setup. DejaVu Sans is named first so that every Latin, Greek and Cyrillic
// text measures the same on every machine; the system's own configuration is read only to find
// fonts for glyphs DejaVu lacks. Hinting is off so that widths scale linearly with the size.
//
// Reading the system's configuration (dozens of XML files) costs more than all the rest of the
// font set-up, and most texts never need it. So the shaper starts with the interface fonts
// alone (kInterfaceFontsConf: DejaVu's folder, read from the same caches, with the same rules)
// and builds the whole set-up (kFontsConf) the first time a text holds a character DejaVu Sans
// does not cover. A text DejaVu Sans covers entirely is drawn in DejaVu Sans by either set-up,
// so the two give the same pixels.
constexpr const char* kFontRules = R"(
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

constexpr const char* kFontsConf = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <dir>/usr/share/fonts/truetype/dejavu</dir>)";

// The cache folders are the ones the system's configuration names, so the fonts are read from
// the caches fontconfig already keeps rather than opened one by one.
constexpr const char* kInterfaceFontsConf = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>)";

// `head` (the fonts) followed by the rules both set-ups share.
FcConfig* build_config(const char* head) {
  const std::string text = std::string(head) + kFontRules;
  FcConfig* c = FcConfigCreate();
  if (c && FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(text.c_str()), FcTrue) &&
      FcConfigBuildFonts(c)) {
    return c;
  }
  if (c) FcConfigDestroy(c);
  return nullptr;
}

// The whole set-up, built on first need; the system's own when it cannot be.
FcConfig* project_font_config() {
  static FcConfig* config = [] {
    if (FcConfig* c = build_config(kFontsConf)) return c;
    vesk::log("vesk::text")->warn("project font setup failed; using the system's");
    return FcInitLoadConfigAndFonts();
  }();
  return config;
}

// The interface fonts alone, and the characters DejaVu Sans covers; nothing when DejaVu Sans is
// not where it is looked for (the whole set-up then serves every text).
struct InterfaceFonts {
  FcConfig* config = nullptr;
  FcCharSet* coverage = nullptr;
};

const InterfaceFonts& interface_fonts() {
  static const InterfaceFonts fonts = [] {
    InterfaceFonts f;
    FcConfig* c = build_config(kInterfaceFontsConf);
    if (!c) return f;
    FcFontSet* set = FcConfigGetFonts(c, FcSetSystem);
    for (int i = 0; set && i < set->nfont && !f.coverage; ++i) {
      FcChar8* family = nullptr;
      FcChar8* style = nullptr;
      FcCharSet* chars = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch &&
          FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style) == FcResultMatch &&
          FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch &&
          std::string_view(reinterpret_cast<const char*>(family)) == kInterfaceFontFamily &&
          std::string_view(reinterpret_cast<const char*>(style)) == "Book") {
        f.coverage = chars;
      }
    }
    if (!f.coverage) {
      FcConfigDestroy(c);
      return f;
    }
    f.config = c;
    // Pango starts by initialising fontconfig's default configuration (the system's, read in
    // full) on a thread of its own, and waits for it before the first text even when every font
    // map has its own configuration. With this one as the default there is nothing left to read.
    // Nothing else in the process looks fonts up through the default.
    FcConfigSetCurrent(c);
    return f;
  }();
  return fonts;
}

// Whether DejaVu Sans has a glyph for every character of `text` (valid UTF-8).
bool interface_font_covers(const FcCharSet* coverage, std::string_view text) {
  for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
    if (!FcCharSetHasChar(coverage, g_utf8_get_char(at))) return false;
  }
  return true;
}

// No character a layout treats apart from the glyphs of one line: the C0 and C1 controls (line
// breaks and tabs among them) and the line and paragraph separators.
bool plain_line(std::string_view text) {
  for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char(at);
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029) return false;
  }
  return true;
}

double pango_pixels(int v) { return static_cast<double>(v) / PANGO_SCALE; }

// `text` as Pango takes it: bytes that are not UTF-8 as U+FFFD.
std::string valid_utf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string valid = fixed;
  g_free(fixed);
  return valid;
}

// Where each character may start a line: the line-breaking and cluster rules of `text`, one entry
// per character and one past the end.
std::vector<PangoLogAttr> log_attrs(std::string_view text, PangoLanguage* language) {
  const auto chars = static_cast<int>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
  std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(chars) + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), 0, language, attrs.data(), chars + 1);
  return attrs;
}

bool ascii_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A character that joins the one before it without showing a glyph of its own beside it: a
// combining mark, a joiner or non-joiner, a variation selector, an emoji skin tone or a tag.
bool joins_without_a_glyph(gunichar c) {
  return g_unichar_ismark(c) || c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

// What a shaped layout stores: its copy of the text, its per-character break data, and for each
// line and run of glyphs the glyphs, their clusters and the records around them. The objects
// themselves are counted at a fixed size each.
std::size_t layout_bytes(PangoLayout* layout) {
  constexpr std::size_t kLayoutObject = 512, kLineObject = 64, kRunObject = 160;
  std::size_t bytes = kLayoutObject + std::string_view(pango_layout_get_text(layout)).size() + 1;
  gint attrs = 0;
  pango_layout_get_log_attrs_readonly(layout, &attrs);
  bytes += static_cast<std::size_t>(std::max(attrs, 0)) * sizeof(PangoLogAttr);
  for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
    bytes += kLineObject;
    for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r; r = r->next) {
      const auto* run = static_cast<PangoGlyphItem*>(r->data);
      bytes += kRunObject;
      if (run->glyphs) {
        bytes += static_cast<std::size_t>(std::max(run->glyphs->num_glyphs, 0)) * (sizeof(PangoGlyphInfo) + sizeof(gint));
      }
    }
  }
  return bytes;
}

// No line break inside a character cluster. The line-breaking rules allow a break before a
// combining mark, a joiner or an emoji modifier that follows a space (or anything else they do
// not join it to: they take the mark for a letter of its own), where the cluster rules keep the
// mark with the character before it. Pango's wrapping looks for a break by the first rules and,
// when the line is too narrow for the one it found, looks again by clusters alone; finding none
// in the run where it had found one, it fails an assertion, which ends the process. Each cluster
// that holds such a break gets an attribute that takes its inner breaks out, so that every break
// the wrapping finds is one between clusters. Text of ASCII alone has no such cluster.
void keep_clusters_whole(PangoContext* context, std::string_view text, PangoAttrList* attrs) {
  if (ascii_only(text)) return;
  const std::vector<PangoLogAttr> breaks = log_attrs(text, pango_context_get_language(context));
  const auto chars = static_cast<int>(breaks.size()) - 1;
  const char* cluster = text.data();
  const char* at = text.data();
  bool inner_break = false;
  for (int i = 1; i <= chars; ++i) {
    at = g_utf8_next_char(at);
    if (i < chars && !breaks[static_cast<std::size_t>(i)].is_char_break) {
      inner_break = inner_break || breaks[static_cast<std::size_t>(i)].is_line_break ||
                    breaks[static_cast<std::size_t>(i)].is_mandatory_break;
      continue;
    }
    if (inner_break) {
      PangoAttribute* whole = pango_attr_allow_breaks_new(FALSE);
      whole->start_index = static_cast<guint>(cluster - text.data());
      whole->end_index = static_cast<guint>(at - text.data());
      pango_attr_list_insert(attrs, whole);
    }
    cluster = at;
    inner_break = false;
  }
}

// A font map on one configuration and the context texts are laid out in.
struct FontContext {
  PangoFontMap* font_map = nullptr;
  PangoContext* context = nullptr;

  explicit FontContext(FcConfig* config) {
    font_map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!font_map) font_map = pango_cairo_font_map_new();
    if (config && PANGO_IS_FC_FONT_MAP(font_map)) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(font_map), config);
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(font_map), 96.0);
    context = pango_font_map_create_context(font_map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
  }
  ~FontContext() {
    if (context) g_object_unref(context);
    if (font_map) g_object_unref(font_map);
  }
  FontContext(const FontContext&) = delete;
  FontContext& operator=(const FontContext&) = delete;
};

class PangoShaper final : public TextShaper {
 public:
  PangoShaper() : fonts_(interface_fonts()) {
    if (fonts_.config) interface_.emplace(fonts_.config);
  }
  ~PangoShaper() override = default;
  PangoShaper(const PangoShaper&) = delete;
  PangoShaper& operator=(const PangoShaper&) = delete;

  ShapeResult shape(std::string_view text, float px, float line_height, std::optional<float> wrap_width,
                    std::size_t max_lines) override {
    // Pango wants valid UTF-8; invalid bytes become U+FFFD rather than dropping the text.
    const std::string valid = valid_utf8(text);

    PangoLayout* layout = pango_layout_new(context_for(valid));
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family_static(font, kInterfaceFontFamily.data());
    pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));

    PangoAttrList* attrs = pango_attr_list_new();
    bool attributed = line_height > 0;
    if (line_height > 0) {
      pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(
                                        static_cast<int>(std::lround(px * line_height * PANGO_SCALE))));
    }
    if (wrap_width) {
      // A run broken inside where it does not fit (an address, a row of emoji) shows as it is,
      // without a hyphen that is not in it; so its narrowest width is its widest piece.
      pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
      keep_clusters_whole(pango_layout_get_context(layout), valid, attrs);
      attributed = true;
      pango_layout_set_width(layout, static_cast<int>(std::lround(*wrap_width * PANGO_SCALE)));
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      if (max_lines > 0) {
        // A negative height counts lines (in each paragraph); the last one shown takes the ellipsis.
        pango_layout_set_height(layout, -static_cast<int>(std::min<std::size_t>(max_lines, 10'000)));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
      }
    }
    if (attributed) pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);

    PangoRectangle ink{};
    PangoRectangle logical{};
    pango_layout_get_extents(layout, &ink, &logical);
    ShapeResult out;
    out.size = TextSize{static_cast<float>(logical.width) / PANGO_SCALE, static_cast<float>(logical.height) / PANGO_SCALE};
    const double s = PANGO_SCALE;
    out.ink = Rect{ink.x / s, ink.y / s, (static_cast<double>(ink.x) + ink.width) / s,
                   (static_cast<double>(ink.y) + ink.height) / s};
    out.lines = pango_layout_get_line_count(layout);
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
      if (static_cast<PangoLayoutLine*>(l->data)->resolved_dir == PANGO_DIRECTION_RTL) out.left_to_right = false;
    }
    out.cut = pango_layout_is_ellipsized(layout) != FALSE;
    out.shaped = std::make_unique<const PangoShapedText>(layout, layout_bytes(layout));
    return out;
  }

  float line_width(std::string_view text, float px) override {
    const std::string valid = valid_utf8(text);
    // A layout's one line is its runs' glyphs side by side, so the sum of their advances is its
    // width. Not so for what a layout sets apart: line and paragraph breaks, tabs (set to tab
    // stops) and the other controls; and a text the interface font does not cover is left to the
    // layout, as is its choice of fonts.
    if (!interface_ || !plain_line(valid) || !interface_font_covers(fonts_.coverage, valid)) {
      return shape(valid, px, 0, std::nullopt, 0).size.width;
    }
    long long width = 0;
    shape_runs(interface_->context, valid, px, [&width](const PangoItem&, PangoGlyphString* glyphs) {
      width += pango_glyph_string_get_width(glyphs);
    });
    return static_cast<float>(static_cast<int>(width)) / PANGO_SCALE;
  }

  float narrowest_width(std::string_view text, float px) override {
    const std::string valid = valid_utf8(text);
    PangoContext* context = context_for(valid);
    const std::vector<PangoLogAttr> breaks = log_attrs(valid, pango_context_get_language(context));
    // Each character's share of its run's advance, in logical order.
    std::vector<int> advances(breaks.size() - 1, 0);
    std::size_t first = 0;
    shape_runs(context, valid, px, [&](const PangoItem& item, PangoGlyphString* glyphs) {
      const auto chars = static_cast<std::size_t>(std::max(item.num_chars, 0));
      if (first + chars > advances.size()) return;
      pango_glyph_string_get_logical_widths(glyphs, valid.data() + item.offset,
                                            item.length, item.analysis.level, advances.data() + first);
      first += chars;
    });
    long long widest = 0, piece = 0;
    for (std::size_t i = 0; i < advances.size(); ++i) {
      if (breaks[i].is_char_break) piece = 0;
      piece += advances[i];
      widest = std::max(widest, piece);
    }
    return static_cast<float>(static_cast<int>(widest)) / PANGO_SCALE;
  }

  bool break_long_clusters(std::string_view text, std::size_t max_joined, std::string& out) const override {
    if (ascii_only(text)) return false;
    const std::vector<PangoLogAttr> breaks = log_attrs(text, pango_language_get_default());
    std::string broken;
    bool changed = false;
    std::size_t joined = 0;
    const char* at = text.data();
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
      const char* next = g_utf8_next_char(at);
      const gunichar c = g_utf8_get_char(at);
      if (breaks[i].is_char_break) joined = 0;
      if (!joins_without_a_glyph(c) && ++joined > max_joined) {
        if (!changed) broken.assign(text.data(), at);
        changed = true;
        broken += "\u200B";
        joined = 1;
      }
      if (changed) broken.append(at, next);
      at = next;
    }
    if (changed) out = std::move(broken);
    return changed;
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

  std::vector<bool> caret_stops(std::string_view text) const override {
    std::vector<bool> stops(text.size() + 1, false);
    const std::vector<PangoLogAttr> attrs = log_attrs(text, pango_language_get_default());
    const char* at = text.data();
    for (std::size_t i = 0; i < attrs.size(); ++i) {
      stops[static_cast<std::size_t>(at - text.data())] = attrs[i].is_cursor_position;
      if (i + 1 < attrs.size()) at = g_utf8_next_char(at);
    }
    stops.front() = true;
    stops.back() = true;
    return stops;
  }

 private:
  // Itemizes `text` (valid UTF-8) in the interface font at `px` as a layout would (the same
  // paragraph direction, the same fonts for what the interface font lacks) and hands each run,
  // shaped, to `take`, in logical order.
  template <typename Take>
  void shape_runs(PangoContext* context, const std::string& text, float px, Take&& take) {
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family_static(font, kInterfaceFontFamily.data());
    pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_desc_new(font));
    pango_font_description_free(font);
    const int length = static_cast<int>(text.size());
    // The direction a layout gives the paragraph, for the same runs.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    PangoDirection base = pango_find_base_dir(text.data(), length);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (base == PANGO_DIRECTION_NEUTRAL) base = pango_context_get_base_dir(context);
    GList* items = pango_itemize_with_base_dir(context, base, text.data(), 0, length, attrs, nullptr);
    pango_attr_list_unref(attrs);
    PangoGlyphString* glyphs = pango_glyph_string_new();
    for (GList* l = items; l; l = l->next) {
      auto* item = static_cast<PangoItem*>(l->data);
      pango_shape_with_flags(text.data() + item->offset, item->length, text.data(), length, &item->analysis, glyphs,
                             PANGO_SHAPE_NONE);
      take(*item, glyphs);
      pango_item_free(item);
    }
    pango_glyph_string_free(glyphs);
    g_list_free(items);
  }

  PangoContext* context_for(std::string_view text) {
    if (interface_ && interface_font_covers(fonts_.coverage, text)) return interface_->context;
    if (!whole_) whole_.emplace(project_font_config());
    return whole_->context;
  }

  const InterfaceFonts& fonts_;
  std::optional<FontContext> interface_;  // DejaVu alone
  std::optional<FontContext> whole_;      // with the system's fonts, made on first need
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
