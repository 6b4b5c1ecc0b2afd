#pragma once
// Drawing scenes with cairo into memory: the offscreen canvas (straight-alpha RGBA) and the
// window's kind of frame (opaque, over a background).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vesk/ui/toolkit.h"

namespace vesk_ui::native {

std::unique_ptr<Canvas> make_cairo_canvas(std::uint32_t width, std::uint32_t height);

// Onto x-r-g-b words of the caller's: the background, then the scene at `scale`.
void paint_opaque(const Scene& scene, const vesk::Color& background, double scale, std::uint32_t* pixels,
                  std::uint32_t width, std::uint32_t height, std::size_t stride_bytes);

}  // namespace vesk_ui::native
