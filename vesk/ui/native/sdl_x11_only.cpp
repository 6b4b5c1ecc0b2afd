// SDL's Wayland and console (KMSDRM) video drivers, left out of the X11-only window module
// (orba-window-x11.so, see vesk/CMakeLists.txt).
//
// SDL's table of video drivers names each driver's entry. Defined here as drivers that are
// never available, the linker takes neither driver from SDL's archive, and so none of what they
// link (libwayland-client, -cursor, -egl, libxkbcommon, libdecor, libgbm, libdrm and what lies
// under those): SDL skips them as it skips any driver that cannot start. That module is only
// opened where an X display is named and SDL is not asked for another driver (vesk/ui/toolkit.h),
// and SDL 2 tries X11 before either of them there; where X does not answer, the full module
// takes over.

namespace vesk_ui::native {

// SDL 2's VideoBootStrap: one entry of its video driver table.
struct SdlVideoBootStrap {
  const char* name;
  const char* desc;
  void* (*create)();  // SDL_VideoDevice* (void): none, so SDL moves on to its next driver
};

// The archive's own entries have this size (checked when the build is configured).
static_assert(sizeof(SdlVideoBootStrap) == 24);

namespace {

// SDL sets its own error ("No available video device", or "wayland not available" when that
// driver was asked for by name) when no driver starts.
void* not_built_in() { return nullptr; }

}  // namespace
}  // namespace vesk_ui::native

using vesk_ui::native::SdlVideoBootStrap;

extern "C" {

// (Declared first: a const object defined alone would be this file's only.)
__attribute__((visibility("hidden"))) extern const SdlVideoBootStrap Wayland_bootstrap;
__attribute__((visibility("hidden"))) extern const SdlVideoBootStrap KMSDRM_bootstrap;
const SdlVideoBootStrap Wayland_bootstrap{"wayland", "SDL Wayland video driver (not built in)",
                                          vesk_ui::native::not_built_in};
const SdlVideoBootStrap KMSDRM_bootstrap{"KMSDRM", "KMS/DRM Video Driver (not built in)", vesk_ui::native::not_built_in};

}  // extern "C"
