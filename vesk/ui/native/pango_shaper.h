#pragma once
// Text shaping on Pango with the project's font set-up (DejaVu Sans first).

#include <memory>

#include "vesk/ui/toolkit.h"

typedef struct _PangoLayout PangoLayout;

namespace vesk_ui::native {

class PangoShapedText final : public ShapedText {
 public:
  // Takes the layout over; `bytes`: what it stores (its text, its per-character data, its glyphs).
  PangoShapedText(PangoLayout* layout, std::size_t bytes) noexcept : layout_(layout), bytes_(bytes) {}
  ~PangoShapedText() override;
  PangoShapedText(const PangoShapedText&) = delete;
  PangoShapedText& operator=(const PangoShapedText&) = delete;

  PangoLayout* layout() const noexcept { return layout_; }
  std::pair<std::size_t, int> index_at(double x) const override;
  double x_of(std::size_t index) const override;
  std::size_t storage_bytes() const override { return bytes_; }

 private:
  PangoLayout* layout_;
  std::size_t bytes_;
};

std::unique_ptr<TextShaper> make_pango_shaper();

}  // namespace vesk_ui::native
