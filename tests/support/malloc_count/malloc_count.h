#pragma once
// Counts the bytes this program holds through malloc and its relatives: operator new's blocks
// and every C library's (libjpeg's coefficient buffers, libwebp's planes, libcurl's), so that a
// test can see the peak a piece of work reaches wherever its memory comes from. Linking this
// replaces malloc, free, calloc, realloc and the aligned allocators with counting ones over
// glibc's own, so only the programs that measure link it. Every thread is counted.

#include <cstddef>
#include <functional>

namespace malloc_count {

// The most held at once while `work` ran, above what was held when it started.
std::size_t peak_during(const std::function<void()>& work);

}  // namespace malloc_count
