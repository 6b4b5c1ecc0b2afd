# Conventions shared by every project target.

set(ORBA_SHARED_DIR "${PROJECT_SOURCE_DIR}/../shared" CACHE PATH
    "Read-only folder with recorded replies and reference documents (tests only)")

# libstdc++ 12 offers std::expected only to compilers that claim the C++20 concepts of 2020
# (__cpp_concepts >= 202002L). Clang claims them from 19 on, but 16 (the fuzzing and sanitized
# builds' compiler) implements what <expected> uses, so the claim is made for it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-U__cpp_concepts -D__cpp_concepts=202002L>"
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-builtin-macro-redefined>)
endif()

# The tests `make sanitize` runs (scripts/sanitize), labelled `sanitized`: every program of the
# folders of tests/ below, but those of the window, the window module, the media engine and the
# module loader. Those drive a real window on an X server, GStreamer's pipelines or the whole
# application, mostly in code that is not ours and not instrumented, and are the slowest of the
# suite; what they parse of outside input is reached by the fuzz harnesses, whose seeds the run
# takes too (fuzz/CMakeLists.txt). A program of these folders that cannot run sanitized says
# why with NOT_SANITIZED; a single test that reads the resident set or relies on the
# allocator's own behaviour skips itself (tests/support/sanitizer.h).
set(ORBA_SANITIZED_TEST_FOLDERS "^(lib|quarnet|vesk|src/(model|history|library|sync|fetch))(/|$)")
set(ORBA_UNSANITIZED_TEST_FOLDERS "^vesk/(window|window_module|media|module)(/|$)")

# Warnings on for project code; -Werror unless ORBA_WERROR is off.
function(orba_warnings target)
  # -Wshadow=local and -Wno-maybe-uninitialized are GCC's alone: clang (the fuzzing build)
  # would report each as unknown in every file.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
    -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual -Wimplicit-fallthrough
    # GCC 12 reports this from inlined library code (simdjson, std::variant/optional) at -O2,
    # where it is a known false positive.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O3 reports -Wrestrict inside std::string's operator+ whenever a literal is
    # on its left ("." + name): a known false positive of that compiler, in library code that
    # any file may inline, so it is off in Release builds with GCC 12 only.
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
  endif()
  if(ORBA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A static library of the given sources, include paths from the repository root; header-only
# (an interface library) while there are none yet.
function(orba_library_from_sources target)
  cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
  if(A_SOURCES)
    add_library(${target} STATIC ${A_SOURCES})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} PUBLIC ${A_LINK})
    orba_warnings(${target})
    set_property(GLOBAL APPEND PROPERTY ORBA_LIBRARIES ${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} INTERFACE ${A_LINK})
  endif()
endfunction()

# A static library from every .cpp under the given folders (non-recursive unless RECURSE).
# Include paths are always from the repository root.
function(orba_library target)
  cmake_parse_arguments(A "RECURSE" "" "DIRS;EXCLUDE;LINK" ${ARGN})
  set(sources)
  foreach(dir IN LISTS A_DIRS)
    if(A_RECURSE)
      file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
    else()
      file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
    endif()
    list(APPEND sources ${found})
  endforeach()
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  orba_library_from_sources(${target} SOURCES ${sources} LINK ${A_LINK})
endfunction()

# A shared module opened with dlopen on first use (vesk/core/module.h), named FILE in the module
# folder. Only its entry is exported: whatever it compiles in of ours (SOURCES) stays its own,
# and every symbol must resolve when it is linked.
function(orba_module target)
  cmake_parse_arguments(A "" "FILE" "SOURCES;LINK" ${ARGN})
  add_library(${target} MODULE ${A_SOURCES})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME "${A_FILE}"
    LIBRARY_OUTPUT_DIRECTORY "${ORBA_MODULE_DIR}" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    SKIP_BUILD_RPATH ON INSTALL_RPATH "")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PRIVATE ${A_LINK})
  # A sanitized build leaves the sanitizer's runtime to the program that loads the module, so
  # its symbols are still undefined when the module is linked.
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    target_link_options(${target} PRIVATE LINKER:--no-undefined)
  endif()
  orba_warnings(${target})
  set_property(GLOBAL APPEND PROPERTY ORBA_LIBRARIES ${target})
  install(TARGETS ${target} LIBRARY DESTINATION lib/orba)
endfunction()

# One GoogleTest program, one CTest entry. LABEL is unit, integration or interop. WRAPPER is a
# command the program runs under (a private session bus: dbus-run-session --). NOT_SANITIZED
# (followed by the reason) keeps a program of the sanitized folders out of `make sanitize`.
function(orba_add_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT;NOT_SANITIZED" "SOURCES;LINK;WRAPPER" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LINK} orba_test_support GTest::gmock GTest::gtest_main)
  orba_warnings(${name})
  add_test(NAME ${name} COMMAND ${A_WRAPPER} $<TARGET_FILE:${name}>)
  # A program that skipped a test for something missing (tests/support/paths.h) is reported
  # as skipped; under CI=true such a test fails instead.
  set_tests_properties(${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT}
    SKIP_REGULAR_EXPRESSION "ORBA-MISSING: "
    ENVIRONMENT "ORBA_SHARED_DIR=${ORBA_SHARED_DIR};ORBA_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORBA_BINARY_DIR=${PROJECT_BINARY_DIR};ORBA_TEST_LOOPBACK_ONLY=1")
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT A_NOT_SANITIZED AND folder MATCHES "${ORBA_SANITIZED_TEST_FOLDERS}"
     AND NOT folder MATCHES "${ORBA_UNSANITIZED_TEST_FOLDERS}")
    orba_sanitized_test(${name} ${name})
  endif()
endfunction()

# Marks the program TARGET as one `make sanitize` builds (the target sanitized_tests) for the
# test TEST, which it labels `sanitized`.
function(orba_sanitized_test target test)
  set_property(GLOBAL APPEND PROPERTY ORBA_SANITIZED_TARGETS ${target})
  set_property(TEST ${test} APPEND PROPERTY LABELS sanitized)
endfunction()

# One Google Benchmark program.
function(orba_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LINK} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    ORBA_SHARED_DIR="${ORBA_SHARED_DIR}" ORBA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  orba_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY ORBA_BENCHES ${name})
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
# Folders are owned by one area each, so nobody edits a shared list to add one.
function(orba_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()
