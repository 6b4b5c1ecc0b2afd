#pragma once
// Text shaping on Pango with the project's font set-up (DejaVu Sans first).

#include <memory>

#include "vesk/ui/toolkit.h"

typedef struct _PangoLayout PangoLayout;

namespace vesk_ui::native {

class PangoShapedText final : public ShapedText {
 public:
  explicit PangoShapedText(PangoLayout* layout) noexcept : layout_(layout) {}
  ~PangoShapedText() override;
  PangoShapedText(const PangoShapedText&) = delete;
  PangoShapedText& operator=(const PangoShapedText&) = delete;

  PangoLayout* layout() const noexcept { return layout_; }
  std::pair<std::size_t, int> index_at(double x) const override;
  double x_of(std::size_t index) const override;

 private:
  PangoLayout* layout_;
};

std::unique_ptr<TextShaper> make_pango_shaper();

}  // namespace vesk_ui::native
