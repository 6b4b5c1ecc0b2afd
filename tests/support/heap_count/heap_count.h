#pragma once
// Counts the bytes this program holds through operator new, so that a test or benchmark can
// see the peak a piece of work reaches. Linking this replaces the global operator new and
// delete, so only the programs that measure link it. Memory taken with malloc directly (C
// libraries) is not counted.

#include <cstddef>
#include <functional>

namespace heap_count {

// The most held at once while `work` ran, above what was held when it started.
std::size_t peak_during(const std::function<void()>& work);

}  // namespace heap_count
