#pragma once
// The page kinds of quarnet-decode: watch, comments, channel and playlist replies.

#include <string>
#include <string_view>

namespace quarnet_decode {

inline constexpr std::string_view kPageKinds = "watch|comments|channel|playlist";

bool is_page_kind(std::string_view kind) noexcept;

// Decodes `body` as a reply of `kind` and gives the line to print:
//   {"ok":true,"lists":{"<list>":{"<variant>":N,...},...},"warnings":N}
//   {"ok":false,"error":"..."}
// Counts are by variant, in the variants' order, nested items included; lists without
// elements are left out. The exit status goes to `status`: 0 decoded, 1 did not.
std::string decode_page(std::string_view kind, std::string_view body, int& status);

}  // namespace quarnet_decode
