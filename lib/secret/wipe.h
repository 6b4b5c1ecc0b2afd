#pragma once
// The one way to wipe a secret from memory (a key, a token, a pairing invite, a request body
// that carries a login) before the memory is reused or given back. Every wipe in the program
// goes through here, so there is one meaning of "wiped" and one place that knows how.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace secret {

// Overwrites `size` bytes at `data` with zeros, a write the compiler keeps even when the
// memory is freed right after.
void wipe(void* data, std::size_t size) noexcept;

// Overwrites every byte the container holds, its spare capacity included, then empties it
// (the storage stays with it). Size alone is not enough: a string or vector keeps its buffer
// when a shorter value replaces a longer one, so the bytes past size() may be the rest of an
// earlier secret; and a short string keeps its bytes inside the object itself, where a move
// leaves them behind.
void wipe(std::string& s) noexcept;
void wipe(std::optional<std::string>& s) noexcept;
void wipe(std::vector<std::uint8_t>& bytes) noexcept;

// Moves the text out of `from` and wipes whatever `from` kept.
std::string take(std::string& from) noexcept;

}  // namespace secret
