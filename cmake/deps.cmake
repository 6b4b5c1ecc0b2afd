# Every outside library, found once here as an imported target. Library folders link these;
# nobody calls find_package or pkg_check_modules anywhere else.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(simdjson REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(ZLIB REQUIRED)

pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# libdbus's headers alone (SDL loads libdbus itself), for the window module's bounded bus
# connects (cmake/sdl2_static.cmake); they come with SDL's own development files.
pkg_check_modules(DBUS1 dbus-1)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo pango pangoft2 fontconfig)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(GST REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0 gstreamer-video-1.0 gstreamer-audio-1.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0 glib-2.0 gobject-2.0)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
# DEFLATE for Automerge documents: several times faster than zlib at an equal ratio.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)

# Small libraries that only this program uses and that come with a static archive are linked
# into it: each is then one shared object fewer for the loader to map and search at every start.
# (libpng and zlib stay shared: cairo and GLib load them anyway.)
foreach(lib SODIUM LIBDEFLATE UUID JPEG WEBP)
  find_library(${lib}_ARCHIVE NAMES lib${${lib}_LIBRARIES}.a HINTS ${${lib}_LIBRARY_DIRS} NO_CACHE)
  if(${lib}_ARCHIVE)
    set_property(TARGET PkgConfig::${lib} PROPERTY INTERFACE_LINK_LIBRARIES "${${lib}_ARCHIVE}")
  endif()
endforeach()
