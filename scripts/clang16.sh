# Sourced by scripts/fuzz and scripts/sanitize: configuring a build folder with clang 16, and
# where the sanitizers' reports find the names of functions. Expects `root` and `shared`.

# Configures FOLDER with clang 16, the build type BUILD_TYPE (one of its own, so that only FLAGS
# apply) and FLAGS for C and C++, then any further arguments of cmake.
clang16_configure() {
  local folder="$1" build_type="$2" flags="$3"
  shift 3
  cmake -S "$root" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DORBA_WERROR=OFF -DORBA_SHARED_DIR="$shared" "$@" >/dev/null
}

# Stack traces name functions and lines through llvm-symbolizer when there is one (clang 16
# comes without its own), else through binutils' addr2line, which the compilers bring (named
# by its path: the sanitizers do not find it themselves). Adds what it takes to ASAN_OPTIONS and
# UBSAN_OPTIONS, after OPTIONS (colon-separated) for both.
clang16_sanitizer_options() {
  local options="$1" tool symbolizer="${ASAN_SYMBOLIZER_PATH:-}"
  if [[ -z "$symbolizer" ]]; then
    for tool in llvm-symbolizer-16 llvm-symbolizer addr2line; do
      if command -v "$tool" >/dev/null 2>&1; then
        symbolizer="$(command -v "$tool")"
        break
      fi
    done
  fi
  [[ "$symbolizer" != */addr2line ]] || options="${options:+$options:}allow_addr2line=1"
  [[ -z "$symbolizer" ]] || options="${options:+$options:}external_symbolizer_path=$symbolizer"
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}$options"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}$options"
}
