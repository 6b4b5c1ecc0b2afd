# SDL2 for the window module, linked in from the system's static archive rather than the shared
# library: the shared one is linked against SDL's sound back ends (PulseAudio and ALSA, and under
# them libsndfile, the codecs, libsystemd, libgcrypt, D-Bus ...), some twenty shared objects that
# the loader must map and relocate whenever the window opens although Orba plays sound through
# GStreamer and never starts SDL's audio. Linked from the archive without those two drivers,
# none of that is loaded.
#
# The archive's objects are position-independent (PIE) code that may go into a shared object but
# for two references: libc's `stderr` and `stdin`, which PIE code reaches as if they were the
# program's own. A copy of the archive made in the build folder renames those two to variables
# of the module (vesk/ui/native/sdl_static.cpp), which hold libc's streams. The module defines
# SDL's PulseAudio and ALSA driver entries itself, as drivers that never start, so the archive's
# two drivers are not linked. SDL's symbols are kept inside the module (--exclude-libs), which
# also lets the linker resolve the PIE code's references to them.
#
# Defines the target orba_sdl2: what links SDL (the window module and its test library).
# ORBA_SDL2_STATIC is true where it is the static archive. Where the system has no static archive
# (a distribution that ships only the shared library) it falls back to the shared library with a
# warning: the window works the same, it only costs more to open.

# SDL's headers alone, for programs that reach the window module's SDL through its entry
# (vesk/ui/native/sdl_entry.h) and must not link an SDL of their own.
add_library(orba_sdl2_headers INTERFACE)
target_include_directories(orba_sdl2_headers INTERFACE ${SDL2_INCLUDE_DIRS})
target_compile_options(orba_sdl2_headers INTERFACE ${SDL2_CFLAGS_OTHER})

find_library(SDL2_ARCHIVE NAMES libSDL2.a HINTS ${SDL2_LIBRARY_DIRS} ${SDL2_STATIC_LIBRARY_DIRS} NO_CACHE)
add_library(orba_sdl2 INTERFACE)

if(NOT SDL2_ARCHIVE OR SDL2_VERSION VERSION_LESS 2.0 OR NOT SDL2_VERSION VERSION_LESS 3.0 OR NOT DBUS1_FOUND)
  message(WARNING "SDL2's static archive (libSDL2.a, package libsdl2-dev) or libdbus's headers "
    "(libdbus-1-dev) were not found, or SDL is not SDL 2: the window module links the shared "
    "libSDL2, and opening the window also loads SDL's sound libraries (PulseAudio, ALSA and what "
    "lies under them).")
  set(ORBA_SDL2_STATIC FALSE)
  target_link_libraries(orba_sdl2 INTERFACE PkgConfig::SDL2)
  return()
endif()

set(ORBA_SDL2_STATIC TRUE)
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "objcopy (binutils) is needed to link SDL2 into the window module")
endif()

# The module's stand-ins, compiled once and put on every link line ahead of the archive: were they
# found after it, the linker would take the archive's own PulseAudio and ALSA drivers.
add_library(orba_sdl2_stand_ins OBJECT "${PROJECT_SOURCE_DIR}/vesk/ui/native/sdl_static.cpp"
  "${PROJECT_SOURCE_DIR}/vesk/ui/native/sdl_dbus.cpp")
set_target_properties(orba_sdl2_stand_ins PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(orba_sdl2_stand_ins PRIVATE "${PROJECT_SOURCE_DIR}" ${SDL2_INCLUDE_DIRS}
  ${DBUS1_INCLUDE_DIRS})
# (For the log's headers and definitions: whatever links SDL links these too.)
target_link_libraries(orba_sdl2_stand_ins PRIVATE spdlog::spdlog fmt::fmt)
orba_warnings(orba_sdl2_stand_ins)

# Seven members are changed further (vesk/ui/native/sdl_static.cpp, sdl_dbus.cpp). So that what
# SDL starts on its way up that the first frame does not need waits until that frame is shown,
# SDL's start (SDL.o) and its X11 and Wayland keyboards (the input method over D-Bus) call
# stand-ins of the module's in place of SDL_DBus_Init and SDL_IME_Init, whose real code stays in
# the archive for the module to call later. SDL's X11 and Wayland events hand a key to the input
# method over D-Bus through a stand-in, which does so only while a text field has the focus. SDL's table of Xlib functions (SDL_x11dyn.o) opens and
# closes its X connections through stand-ins, which ask the server for the atoms SDL needs in one
# go. SDL's D-Bus code (SDL_dbus.o) looks its libdbus functions up through a stand-in, which hands
# it, for connecting to a bus, functions that wait for the bus's answer two seconds at most.
set(orba_sdl2_archive "${PROJECT_BINARY_DIR}/sdl2/libSDL2-orba.a")
set(orba_sdl2_members "${PROJECT_BINARY_DIR}/sdl2/members")
add_custom_command(OUTPUT "${orba_sdl2_archive}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${orba_sdl2_members}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${orba_sdl2_members}"
  COMMAND "${CMAKE_OBJCOPY}" --redefine-sym stderr=vesk_sdl_stderr --redefine-sym stdin=vesk_sdl_stdin
          "${SDL2_ARCHIVE}" "${orba_sdl2_archive}.tmp"
  COMMAND "${CMAKE_COMMAND}" -E chdir "${orba_sdl2_members}"
          "${CMAKE_AR}" x "${orba_sdl2_archive}.tmp" SDL.o SDL_x11keyboard.o SDL_waylandkeyboard.o SDL_x11dyn.o
          SDL_dbus.o SDL_x11events.o SDL_waylandevents.o
  COMMAND "${CMAKE_OBJCOPY}" --redefine-sym SDL_DBus_Init=vesk_sdl_dbus_init_at_start "${orba_sdl2_members}/SDL.o"
  COMMAND "${CMAKE_OBJCOPY}" --redefine-sym SDL_IME_Init=vesk_sdl_ime_init_at_start
          "${orba_sdl2_members}/SDL_x11keyboard.o"
  COMMAND "${CMAKE_OBJCOPY}" --redefine-sym SDL_IME_Init=vesk_sdl_ime_init_at_start
          "${orba_sdl2_members}/SDL_waylandkeyboard.o"
  COMMAND "${CMAKE_OBJCOPY}" --redefine-sym XOpenDisplay=vesk_sdl_x_open_display
          --redefine-sym XCloseDisplay=vesk_sdl_x_close_display "${orba_sdl2_members}/SDL_x11dyn.o"
  COMMAND "${CMAKE_OBJCOPY}" --redefine-sym SDL_LoadFunction_REAL=vesk_sdl_dbus_load_function
          "${orba_sdl2_members}/SDL_dbus.o"
  COMMAND "${CMAKE_OBJCOPY}" --redefine-sym SDL_IME_ProcessKeyEvent=vesk_sdl_ime_process_key_event
          "${orba_sdl2_members}/SDL_x11events.o"
  COMMAND "${CMAKE_OBJCOPY}" --redefine-sym SDL_IME_ProcessKeyEvent=vesk_sdl_ime_process_key_event
          "${orba_sdl2_members}/SDL_waylandevents.o"
  COMMAND "${CMAKE_AR}" r "${orba_sdl2_archive}.tmp" "${orba_sdl2_members}/SDL.o"
          "${orba_sdl2_members}/SDL_x11keyboard.o" "${orba_sdl2_members}/SDL_waylandkeyboard.o"
          "${orba_sdl2_members}/SDL_x11dyn.o" "${orba_sdl2_members}/SDL_dbus.o"
          "${orba_sdl2_members}/SDL_x11events.o" "${orba_sdl2_members}/SDL_waylandevents.o"
  COMMAND "${CMAKE_RANLIB}" "${orba_sdl2_archive}.tmp"
  COMMAND "${CMAKE_COMMAND}" -E rename "${orba_sdl2_archive}.tmp" "${orba_sdl2_archive}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${orba_sdl2_members}"
  DEPENDS "${SDL2_ARCHIVE}"
  COMMENT "Making SDL2's archive for the window module"
  VERBATIM)
add_custom_target(orba_sdl2_archive DEPENDS "${orba_sdl2_archive}")
add_dependencies(orba_sdl2 orba_sdl2_archive)

# What the static archive needs, as its pkg-config file lists it, less SDL itself and the sound
# servers' libraries.
set(orba_sdl2_needs ${SDL2_STATIC_LIBRARIES})
list(REMOVE_ITEM orba_sdl2_needs SDL2 asound pulse pulse-simple)
list(REMOVE_DUPLICATES orba_sdl2_needs)
target_include_directories(orba_sdl2 INTERFACE ${SDL2_INCLUDE_DIRS})
target_compile_options(orba_sdl2 INTERFACE ${SDL2_CFLAGS_OTHER})
target_compile_definitions(orba_sdl2 INTERFACE ORBA_SDL2_STATIC=1)
target_link_directories(orba_sdl2 INTERFACE ${SDL2_STATIC_LIBRARY_DIRS})
target_link_libraries(orba_sdl2 INTERFACE $<TARGET_OBJECTS:orba_sdl2_stand_ins> "${orba_sdl2_archive}" ${orba_sdl2_needs} Threads::Threads)
target_link_options(orba_sdl2 INTERFACE "LINKER:--exclude-libs,libSDL2-orba.a")
