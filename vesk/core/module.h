#pragma once
// Parts of the platform built as shared modules and opened on first use (the media engine's
// GStreamer kind, the HTTP transport), so that their libraries are neither mapped nor resolved
// when the program starts: a start that only shows a window needs none of them.
//
// A module file is found through the program's run path: the build tree's module folder, or
// `../lib/orba` beside an installed program. It is opened once per process and never closed,
// since objects it made may live until the end.

#include <expected>
#include <string>

namespace vesk {

// The address of the entry `symbol` of the module file `file` ("orba-curl.so"), or why there is
// none: "the module orba-curl.so is missing" when the file is not there, else the loader's own
// words (a library the module needs is missing, say). Thread-safe.
std::expected<void*, std::string> module_entry(const char* file, const char* symbol);

}  // namespace vesk
