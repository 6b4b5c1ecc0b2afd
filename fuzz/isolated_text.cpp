// Outside text put beside other text on a line (`isolated`), and the failure texts that carry a
// server's or a program's words as their detail. Whatever the bytes: the text is kept (what the
// output holds besides direction controls is what the input held besides them), ASCII comes
// back as it is, and the direction controls are balanced: none closes what the text did not
// open, the isolate round the text holds every character of it, and nothing is left open at the
// end but across a line break (which ends every isolate). An isolated text is valid UTF-8. A
// failure's detail is cut to at most 200 bytes at a character boundary, marked with "…" when
// cut; a failure text is valid UTF-8 with no control character.
//
// Input: the first byte picks the failure's kind, the rest is the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/text/utf8.h"
#include "src/model/catalogue.h"
#include "src/model/display.h"

namespace {

void fail_if(bool broken) {
  if (broken) std::abort();
}

constexpr char32_t kLeftToRightMark = 0x200E;
constexpr char32_t kFirstStrongIsolate = 0x2068;
constexpr char32_t kPopIsolate = 0x2069;
constexpr char32_t kPopFormatting = 0x202C;

bool opens_isolate(char32_t c) { return c >= 0x2066 && c <= 0x2068; }
bool opens_embedding(char32_t c) { return c >= 0x202A && c <= 0x202E && c != kPopFormatting; }
bool direction_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }
bool line_break(char32_t c) { return c == 0x0A || c == 0x0D || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2029; }

// The code points but direction controls and left-to-right marks.
std::u32string without_controls(std::string_view s) {
  std::u32string out;
  for (const char32_t c : text::CodePoints(s))
    if (!direction_control(c) && c != kLeftToRightMark) out += c;
  return out;
}

bool ascii(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Walks `shown` as the bidi algorithm pairs its controls: a pop of an isolate with none open, an
// isolate round the text closed before the text ends, or anything left open at the end (but
// after a line break) is a fault. `wrapped`: the text was isolated, so every line that holds
// text opens with a left-to-right mark and a first strong isolate.
void check_balanced(std::string_view shown, bool wrapped) {
  const std::u32string cps = [&] {
    std::u32string out;
    for (const char32_t c : text::CodePoints(shown)) out += c;
    return out;
  }();
  std::vector<bool> open;  // innermost last; true for an isolate
  bool line_start = true;
  bool ended_with_break = false;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    ended_with_break = line_break(c);
    if (line_break(c)) {
      open.clear();
      line_start = true;
      continue;
    }
    if (line_start && wrapped) {
      fail_if(c != kLeftToRightMark || i + 1 >= cps.size() || cps[i + 1] != kFirstStrongIsolate);
    }
    line_start = false;
    if (c == kPopIsolate) {
      std::size_t isolates = 0;
      for (const bool isolate : open) isolates += isolate ? 1 : 0;
      fail_if(isolates == 0);
      while (!open.back()) open.pop_back();
      open.pop_back();
      // The isolate round the text stays open while any of the text follows on this line.
      if (wrapped && open.empty()) {
        for (std::size_t j = i + 1; j < cps.size() && !line_break(cps[j]); ++j) fail_if(!direction_control(cps[j]));
      }
    } else if (c == kPopFormatting) {
      if (!open.empty() && !open.back()) open.pop_back();
    } else if (opens_isolate(c) || opens_embedding(c)) {
      open.push_back(opens_isolate(c));
    } else if (wrapped && c != kLeftToRightMark) {
      fail_if(open.empty());
    }
  }
  fail_if(!open.empty() && !ended_with_break);
}

void check_isolated(std::string_view outside) {
  const std::string shown = orba::isolated(outside);
  fail_if(without_controls(shown) != without_controls(outside));
  if (ascii(outside)) fail_if(shown != outside);
  const bool wrapped = shown != outside;
  // Isolated, it is UTF-8 whatever the bytes were.
  fail_if(wrapped && !text::is_valid_utf8(shown));
  if (!wrapped) {
    // Left as it is only when it holds no direction control that could act on its neighbours.
    for (const char32_t c : text::CodePoints(outside)) fail_if(direction_control(c));
  }
  check_balanced(shown, wrapped);
}

void check_detail_part(std::string_view detail) {
  const std::string part = orba::failure_detail_part(detail);
  if (detail.empty()) {
    fail_if(!part.empty());
    return;
  }
  fail_if(!part.starts_with(orba::kFailureDetailPrefix));
  const std::string_view shown = std::string_view(part).substr(orba::kFailureDetailPrefix.size());
  const std::u32string kept = without_controls(shown);
  // Some prefix of at most 200 bytes that ends at a character, and no shorter than a character
  // less when the detail is valid UTF-8.
  const bool cut = detail.size() > orba::kFailureDetailMaxBytes;
  const std::size_t longest = cut ? orba::kFailureDetailMaxBytes : detail.size();
  const std::size_t shortest = !cut ? detail.size() : text::is_valid_utf8(detail) ? longest - 3 : 0;
  bool found = false;
  for (std::size_t n = longest + 1; n-- > shortest && !found;) {
    std::u32string expected = without_controls(detail.substr(0, n));
    if (cut) expected += U'\u2026';
    found = kept == expected;
  }
  fail_if(!found);
  // Isolated or not, the cut piece is what `isolated` makes of it.
  check_balanced(shown, shown.starts_with("\u200E\u2068"));
}

void check_failure_text(const std::string& shown) {
  fail_if(!text::is_valid_utf8(shown));
  for (const char32_t c : text::CodePoints(shown)) fail_if(text::is_control(c));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view message(reinterpret_cast<const char*>(data) + 1, size - 1);
  check_isolated(message);
  check_detail_part(message);
  const orba::BackendError error{std::string(message), static_cast<orba::BackendFailure>(data[0] % 5)};
  check_failure_text(orba::failure_text(error));
  check_failure_text(orba::stream_failure_text(error));
  return 0;
}
