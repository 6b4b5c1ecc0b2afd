/*
 * Checks a source tree against its include rules and reports each breach as a finding with file,
 * line and target. It first reads two folder orders from README documents and the vesk slices'
 * links from vesk/CMakeLists.txt, then scans every source file under our roots, blanking comments
 * and literals so only real include directives and wipe calls are picked up. Each include of our
 * files is tested for resolution, the library rule, the folder orders and the slice links; a
 * header graph and a folder graph are searched for cycles with Tarjan's algorithm; and wipe calls
 * outside one file are flagged. check_tree returns the findings sorted by file and line, or an
 * error string when a document it reads from is missing or malformed.
 */
#include "tests/house_rules/checker.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

namespace house_rules {
namespace {

namespace fs = std::filesystem;

// Every rule, and its name in a finding.
struct RuleEntry {
  Rule rule;
  std::string_view name;
};
// rule_name finds a rule here by value, so each Rule a finding can carry needs an entry.
constexpr std::array kRuleTable{
    RuleEntry{Rule::Unresolved, "unresolved include",},
    RuleEntry{Rule::Library, "library rules",},
    RuleEntry{Rule::VeskSlice, "vesk slices",},
    RuleEntry{Rule::SrcOrder, "order of src/",},
    RuleEntry{Rule::QuarnetOrder, "order of quarnet/",},
    RuleEntry{Rule::HeaderCycle, "header cycle",},
    RuleEntry{Rule::FolderCycle, "folder cycle",},
    RuleEntry{Rule::OwnWipe, "one wipe",},
};

// What each library may include: the rules of the README's "Developing" section ("Includes
// point one way"), written once here because that sentence is prose. The folders of
// kOtherRoots may include anything, and no library includes them.
struct LibraryRule {
  std::string_view folder;
  // Lists shorter than four leave empty views in the trailing slots; starts_with_any skips empty
  // prefixes, which would otherwise match every path.
  std::array<std::string_view, 4> may_include;
  std::string_view words;
};
// The first rule whose folder holds a file is its rule: the model's comes before the rest of
// src/'s, since the records every layer reads know nothing of the catalogue client's replies.
constexpr std::array kLibraryRules{
    LibraryRule{"src/model/", {"src/", "vesk/", "lib/"}, "src/model/ includes only src/, vesk/ and lib/ (no quarnet/)"},
    LibraryRule{"lib/", {"lib/"}, "lib/ includes nothing of ours outside lib/"},
    LibraryRule{"vesk/", {"vesk/", "lib/"}, "vesk/ includes only vesk/ and lib/"},
    LibraryRule{"quarnet/",
                {"quarnet/", "lib/", "vesk/core/", "vesk/net/"},
                "quarnet/ includes only quarnet/, lib/ and vesk/'s core and net"},
    LibraryRule{"src/", {"src/", "quarnet/", "vesk/", "lib/"}, "src/ includes only src/, quarnet/, vesk/ and lib/"},
};
// These roots are scanned and can be include targets, but have no LibraryRule, so library_of
// returns null for their files and library_rule checks nothing on them.
constexpr std::array<std::string_view, 4> kOtherRoots{"tests/", "bench/", "tools/", "fuzz/"};

// The top folders of the tree that hold our sources, each once.
std::vector<std::string_view> our_roots() {
  std::vector<std::string_view> roots;
  for (const auto& rule : kLibraryRules) {
    // find('/') + 1 keeps the first component with its slash: "src/model/" and "src/" both give
    // "src/", which the check below keeps once, so the list is src/, lib/, vesk/, quarnet/ and
    // then the other roots.
    const std::string_view top = rule.folder.substr(0, rule.folder.find('/') + 1);
    if (std::ranges::find(roots, top) == roots.end()) roots.push_back(top);
  }
  roots.insert(roots.end(), kOtherRoots.begin(), kOtherRoots.end());
  return roots;
}

bool is_our_path(std::string_view path) {
  // Each prefix ends in a slash, so "srcx/a.h" is not ours while "src/a.h" is.
  return std::ranges::any_of(our_roots(), [&](std::string_view top) { return path.starts_with(top); });
}

constexpr std::string_view kTheOneWipe = "lib/secret/wipe.cpp";
// Matched only as whole identifiers in blanked code, so a mention in a comment or string, or a
// longer name such as sodium_memzero_all, is no call.
constexpr std::array<std::string_view, 2> kWipeCalls{"explicit_bzero", "sodium_memzero"};

// is_source compares the extension exactly, so ".H" or ".cxx" files are not read.
constexpr std::array<std::string_view, 5> kSourceExtensions{".h", ".hpp", ".cpp", ".cc", ".c"};

bool starts_with_any(std::string_view path, const auto& prefixes) {
  return std::ranges::any_of(prefixes, [&](std::string_view p) { return !p.empty() && path.starts_with(p); });
}

const LibraryRule* library_of(std::string_view path) {
  for (const auto& rule : kLibraryRules) {
    // First match wins, which is why src/model/ precedes src/: a model file never falls through to
    // the wider src/ rule.
    if (path.starts_with(rule.folder)) return &rule;
  }
  return nullptr;
}

std::string folder_of(std::string_view path) {
  // "src/a/b.h" gives "src/a"; a path with no slash gives the empty string, so files at the root
  // share the folder "".
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::optional<std::string> read_text(const fs::path& p) {
  // Binary mode leaves the bytes unchanged; a failed open returns nullopt, which read_sources
  // treats as a file to skip and read_order as a missing document.
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return std::move(s).str();
}

// ---- Reading the sources ----------------------------------------------------------------

bool is_identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The text with every comment and the inside of every string and character literal blanked
// (newlines and the quotes themselves kept), so that what is left is code at the offsets and
// lines it had.
std::string code_only(std::string_view s) {
  std::string out(s);
  const auto blank = [&](std::size_t from, std::size_t to) {
    for (; from < to && from < out.size(); ++from) {
      if (out[from] != '\n') out[from] = ' ';
    }
  };
  // The end of a quoted literal that opens at `open` (its closing quote, or the line's end).
  const auto literal_end = [&](std::size_t open, char quote) {
    // A backslash skips the character after it, so an escaped quote does not close the literal;
    // the line's end closes an unterminated one.
    std::size_t i = open + 1;
    while (i < s.size() && s[i] != quote && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
    // A backslash just before the end can step i past the text; the min clamps it back.
    return std::min(i, s.size());
  };
  const auto is_raw_prefix = [&](std::size_t quote) {
    // Walks back over identifier characters; only the exact prefixes below count, so fooR"..." is
    // an ordinary string.
    std::size_t start = quote;
    while (start > 0 && is_identifier_char(s[start - 1])) --start;
    const auto prefix = s.substr(start, quote - start);
    return prefix == "R" || prefix == "u8R" || prefix == "uR" || prefix == "UR" || prefix == "LR";
  };
  std::size_t i = 0;
  while (i < s.size()) {
    // Blanks up to the newline but not the newline itself, so the next pass starts there and line
    // counts stay aligned.
    if (s.substr(i, 2) == "//") {
      const auto end = std::min(s.find('\n', i), s.size());
      blank(i, end);
      i = end;
    } else if (s.substr(i, 2) == "/*") {
      // An unterminated block comment blanks everything to the end of the text.
      const auto close = s.find("*/", i + 2);
      const auto end = close == std::string_view::npos ? s.size() : close + 2;
      blank(i, end);
      i = end;
    } else if (s[i] == '"' && is_raw_prefix(i)) {
      // The delimiter is whatever lies between the quote and the opening parenthesis: for
      // R"x(a)b)x" it is )x", so the inner )b does not end the literal.
      const auto paren = std::min(s.find('(', i), s.size());
      const auto delimiter = ")" + std::string(s.substr(i + 1, paren - i - 1)) + "\"";
      const auto close = s.find(delimiter, paren);
      // close plus the delimiter's length minus one is the closing quote, so both quotes survive
      // the blanking and scanning resumes after the literal; with no closing delimiter the rest of
      // the text is blanked.
      const auto end = close == std::string_view::npos ? s.size() : close + delimiter.size() - 1;
      blank(i + 1, end);
      i = end + 1;
    } else if (s[i] == '"' || (s[i] == '\'' && (i == 0 || !is_identifier_char(s[i - 1])))) {
      const auto end = literal_end(i, s[i]);
      blank(i + 1, end);
      // end is the closing quote, the newline or the text's end; stepping past it is harmless in
      // the last two cases since newlines are never blanked.
      i = end + 1;
    } else {
      ++i;
    }
  }
  return out;
}

struct Use {
  std::string target;  // the path included, or the function called
  // Counted from 1, as in the findings.
  int line = 0;
};

struct SourceFile {
  std::string path;
  std::vector<Use> includes;  // of our files only
  std::vector<Use> wipe_calls;
};

// The include of one of our files on a line of code, if the line is one: quoted, or in angle
// brackets when the path starts at one of our folders (the tree's root is on the include path,
// so such an include compiles too). The path is taken from the text as written, between the
// quotes that `code` kept.
std::optional<std::string> quoted_include(std::string_view code, std::string_view text) {
  // The directive is found in the blanked line, so an include inside a comment or string is
  // ignored; leading spaces and spaces after the hash are allowed.
  std::size_t i = code.find_first_not_of(" \t");
  if (i == std::string_view::npos || code[i] != '#') return std::nullopt;
  i = code.find_first_not_of(" \t", i + 1);
  if (i == std::string_view::npos || code.substr(i, 7) != "include") return std::nullopt;
  i = code.find_first_not_of(" \t", i + 7);
  if (i == std::string_view::npos || (code[i] != '"' && code[i] != '<')) return std::nullopt;
  const auto close = code.find(code[i] == '"' ? '"' : '>', i + 1);
  if (close == std::string_view::npos) return std::nullopt;
  // The path comes from the original text because blanking emptied the inside of the quotes;
  // offsets match since blanking keeps every character's position.
  std::string path(text.substr(i + 1, close - i - 1));
  // Example: <vector> is dropped while <src/a.h> is kept; a quoted include is kept even outside
  // our roots and later reported as unresolved.
  if (code[i] == '<' && !is_our_path(path)) return std::nullopt;
  return path;
}

void find_wipe_calls(std::string_view code, int line, std::vector<Use>& out) {
  for (const auto name : kWipeCalls) {
    // Searching again from at + 1 finds every occurrence on the line, and the two checks below
    // reject matches inside a longer identifier.
    for (auto at = code.find(name); at != std::string_view::npos; at = code.find(name, at + 1)) {
      const bool word_start = at == 0 || !is_identifier_char(code[at - 1]);
      const bool word_end = at + name.size() == code.size() || !is_identifier_char(code[at + name.size()]);
      if (word_start && word_end) out.push_back({std::string(name), line});
    }
  }
}

SourceFile read_source(std::string path, std::string_view text) {
  SourceFile file{std::move(path), {}, {}};
  const std::string code = code_only(text);
  std::size_t start = 0;
  // Looping while start is at most the size handles a last line without a newline; a trailing
  // newline yields one extra empty line that matches nothing.
  for (int line = 1; start <= code.size(); ++line) {
    const auto end = std::min(code.find('\n', start), code.size());
    const std::string_view code_line = std::string_view(code).substr(start, end - start);
    // The same offsets cut the line from the original text, which quoted_include needs for the
    // path.
    if (auto target = quoted_include(code_line, text.substr(start, end - start))) {
      file.includes.push_back({std::move(*target), line});
    }
    find_wipe_calls(code_line, line, file.wipe_calls);
    start = end + 1;
  }
  return file;
}

bool is_source(const fs::path& p) {
  const auto ext = p.extension().string();
  return std::ranges::find(kSourceExtensions, ext) != kSourceExtensions.end();
}

// Every source file under the libraries and the other roots, by path from the root.
std::map<std::string, SourceFile> read_sources(const fs::path& root) {
  std::map<std::string, SourceFile> files;
  for (const auto top : our_roots()) {
    const fs::path dir = root / top;
    // A root missing from this tree is skipped rather than being an error.
    if (!fs::is_directory(dir)) continue;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
      // Stops the descent into node_modules folders; their files are never read.
      if (it->is_directory() && it->path().filename() == "node_modules") it.disable_recursion_pending();
      if (!it->is_regular_file() || !is_source(it->path())) continue;
      // Relative to the root with forward slashes, so keys compare directly with include targets
      // like "src/a/b.h".
      auto path = it->path().lexically_relative(root).generic_string();
      // Unreadable files are left out; the map keeps files sorted by path, which the checks
      // iterate in.
      if (auto text = read_text(it->path())) files.emplace(path, read_source(path, *text));
    }
  }
  return files;
}

// ---- The documents the orders are read from ---------------------------------------------

// A folder order a document writes down as one line `a ← b ← c`, lowest first; the folders are
// named from `base`. Files right in `base` (an entry point) stand above them all.
struct Order {
  Rule rule;
  std::string base;
  std::string document;
  // The order line as written, with leading spaces trimmed, quoted in each finding it causes.
  std::string line;
  std::vector<std::string> folders;
};

std::vector<std::string> order_names(std::string_view line) {
  static constexpr std::string_view kArrow = "\xe2\x86\x90";  // ←
  std::vector<std::string> names;
  for (std::size_t start = 0;;) {
    const auto arrow = line.find(kArrow, start);
    // With no further arrow the rest of the line is the last name.
    auto name = line.substr(start, arrow == std::string_view::npos ? std::string_view::npos : arrow - start);
    const auto first = name.find_first_not_of(' ');
    const auto last = name.find_last_not_of(' ');
    name = first == std::string_view::npos ? std::string_view() : name.substr(first, last - first + 1);
    // Each trimmed name must be non-empty and only lowercase letters, digits, '_' or '/'; any
    // other name means the line is no order line at all.
    const bool plain = !name.empty() && std::ranges::all_of(name, [](char c) {
      return std::islower(static_cast<unsigned char>(c)) != 0 || std::isdigit(static_cast<unsigned char>(c)) != 0 ||
             c == '_' || c == '/';
    });
    if (!plain) return {};
    names.emplace_back(name);
    if (arrow == std::string_view::npos) break;
    start = arrow + kArrow.size();
  }
  // Fewer than two names is no order either, so a line holding one plain word is not taken.
  // Example: "model ← data ← ui" gives model, data and ui, while "Note ← ui" gives nothing.
  return names.size() >= 2 ? names : std::vector<std::string>{};
}

std::expected<Order, std::string> read_order(const fs::path& root, Rule rule, std::string base,
                                             std::string document) {
  const auto text = read_text(root / document);
  if (!text) return std::unexpected(document + " is missing: the order of " + base + " is read from it");
  Order order{rule, std::move(base), std::move(document), {}, {}};
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    auto names = order_names(line);
    if (names.empty()) continue;
    // A second order line is an error rather than silently replacing the first.
    if (!order.folders.empty()) return std::unexpected(order.document + " writes more than one order line");
    order.folders = std::move(names);
    // The names are non-empty, so the line has a non-space character and the trim cannot fail.
    order.line = line.substr(line.find_first_not_of(' '));
  }
  if (order.folders.empty()) {
    return std::unexpected(order.document + " has no order line `a ← b ← …` for the folders of " + order.base);
  }
  return order;
}

// The vesk slices: for each folder, the slices it may include (itself and every slice its
// library links, all the way down), as the vesk_library(...) calls of vesk/CMakeLists.txt say.
struct Slices {
  // Keys and members are the DIRS folders as written in each call; slice_rule looks them up by the
  // first path component under vesk/, so they only match when written that way.
  std::map<std::string, std::set<std::string>> may_include;
};

// One vesk_library(TARGET DIRS folder ... LINK library ...) call: its target, folder and links.
struct SliceCall {
  std::string target, folder;
  std::vector<std::string> links;
};

std::vector<SliceCall> slice_calls(std::string_view cmake) {
  static constexpr std::string_view kCall = "vesk_library(";
  std::vector<SliceCall> calls;
  for (auto at = cmake.find(kCall); at != std::string_view::npos; at = cmake.find(kCall, at + 1)) {
    // Only a call that opens its line counts, with nothing but spaces or tabs before it, so a
    // commented-out call is skipped.
    const auto line_start = cmake.rfind('\n', at) == std::string_view::npos ? 0 : cmake.rfind('\n', at) + 1;
    if (cmake.substr(line_start, at - line_start).find_first_not_of(" \t") != std::string_view::npos) continue;
    // The arguments end at the first closing parenthesis after the call's name.
    const auto close = cmake.find(')', at);
    std::istringstream words(std::string(cmake.substr(at + kCall.size(), close - at - kCall.size())));
    SliceCall call;
    std::string word, keyword;
    // The first word is always the target; later words are sorted by the most recent keyword.
    words >> call.target;
    while (words >> word) {
      if (word == "DIRS" || word == "LINK" || word == "EXCLUDE" || word == "EXCLUDE_DIRS") {
        keyword = word;
      } else if (keyword == "DIRS" && call.folder.empty()) {
        call.folder = word;
      } else if (keyword == "LINK") {
        call.links.push_back(word);
      }
    }
    // A call without a DIRS folder cannot be matched to source paths and is dropped.
    if (!call.folder.empty()) calls.push_back(std::move(call));
  }
  return calls;
}

std::expected<Slices, std::string> read_slices(const fs::path& root) {
  const auto text = read_text(root / "vesk/CMakeLists.txt");
  if (!text) return std::unexpected("vesk/CMakeLists.txt is missing: the slices' links are read from it");
  const auto calls = slice_calls(*text);
  if (calls.empty()) {
    return std::unexpected("vesk/CMakeLists.txt has no vesk_library(...) call to read the slices from");
  }
  std::map<std::string, const SliceCall*> by_target;
  // When two calls name the same target, the later one wins.
  for (const auto& call : calls) by_target[call.target] = &call;
  Slices slices;
  for (const auto& call : calls) {
    auto& reach = slices.may_include[call.folder];
    const std::function<void(const SliceCall&)> walk = [&](const SliceCall& c) {
      // The reach set doubles as the visited set, so a round of links ends the walk instead of
      // looping.
      if (!reach.insert(c.folder).second) return;
      for (const auto& link : c.links) {
        // Links that name no vesk_library target, such as outside libraries, add nothing. Example:
        // a links b and b links c, so a may include a, b and c.
        if (auto found = by_target.find(link); found != by_target.end()) walk(*found->second);
      }
    };
    walk(call);
  }
  return slices;
}

// ---- The rules on one include -----------------------------------------------------------

struct Check {
  const std::map<std::string, SourceFile>& files;
  const std::vector<Order>& orders;
  const Slices& slices;
  std::vector<Finding>& out;

  void add(Rule rule, const SourceFile& file, const Use& use, std::string message) const {
    out.push_back({rule, file.path, use.line, use.target, std::move(message)});
  }

  // An unresolved include gets that finding only; the other rules run just on targets that exist
  // among the scanned files.
  void include(const SourceFile& file, const Use& use) const {
    if (!files.contains(use.target)) {
      add(Rule::Unresolved, file, use,
          "names no file of the tree (a quoted include is a path from the repository root)");
      return;
    }
    library_rule(file, use);
    for (const auto& order : orders) order_rule(order, file, use);
    slice_rule(file, use);
  }

  // A file with no library rule, such as one under tests/, may include anything.
  void library_rule(const SourceFile& file, const Use& use) const {
    const auto* rule = library_of(file.path);
    if (rule != nullptr && !starts_with_any(use.target, rule->may_include)) {
      add(Rule::Library, file, use, std::string(rule->words));
    }
  }

  // Where a file stands in an order: its folder's index, the top for a file right in the base,
  // none when the order leaves its folder out.
  static std::optional<std::size_t> standing(const Order& order, std::string_view path) {
    const auto folder = folder_of(path);
    // A file right in the base gets an index one past the last folder, above every listed folder.
    if (folder + "/" == order.base) return order.folders.size();
    // Example: base "src/" and file "src/screens/home/a.h" give the folder "src/screens/home" and
    // rel "screens/home".
    const auto rel = std::string_view(folder).substr(order.base.size());
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < order.folders.size(); ++i) {
      const auto& f = order.folders[i];
      // The slash check makes "screens" cover "screens/home" but not "screensaver".
      const bool inside = rel == f || (rel.starts_with(f) && rel[f.size()] == '/');
      // The longest matching folder wins, so a nested folder listed on its own takes its own
      // place.
      if (inside && (!best || f.size() > order.folders[*best].size())) best = i;
    }
    return best;
  }

  void order_rule(const Order& order, const SourceFile& file, const Use& use) const {
    // The rule applies only when both ends lie under this order's base.
    if (!file.path.starts_with(order.base) || !use.target.starts_with(order.base)) return;
    // Files of one folder may always include each other.
    if (folder_of(file.path) == folder_of(use.target)) return;
    const auto from = standing(order, file.path);
    const auto to = standing(order, use.target);
    // When both ends are unplaced, the including file's folder is the one reported.
    const auto unplaced = !from ? folder_of(file.path) : !to ? folder_of(use.target) : std::string();
    if (!unplaced.empty()) {
      add(order.rule, file, use, unplaced + "/ is not in the order of " + order.document + " (" + order.line + ")");
    } else if (*to > *from) {
      add(order.rule, file, use,
          folder_of(use.target) + "/ stands above " + folder_of(file.path) + "/ in the order of " + order.document +
              " (" + order.line + ")");
    }
  }

  static std::string slice_of(std::string_view path) {
    // Example: "vesk/media/player_cell.h" gives "media"; a file right in vesk/ gives its own file
    // name.
    const auto rest = path.substr(std::string_view("vesk/").size());
    return std::string(rest.substr(0, rest.find('/')));
  }

  void slice_rule(const SourceFile& file, const Use& use) const {
    if (!file.path.starts_with("vesk/") || !use.target.starts_with("vesk/")) return;
    const auto from = slice_of(file.path);
    const auto to = slice_of(use.target);
    // Files of one slice may always include each other.
    if (from == to) return;
    const auto reach = slices.may_include.find(from);
    // A slice no vesk_library call names gets a finding for each include of another slice.
    if (reach == slices.may_include.end()) {
      add(Rule::VeskSlice, file, use, "vesk/" + from + "/ is no library of vesk/CMakeLists.txt");
    } else if (!reach->second.contains(to)) {
      add(Rule::VeskSlice, file, use,
          "vesk/" + from + "/ does not link vesk/" + to + "/ (its vesk_library in vesk/CMakeLists.txt)");
    }
  }
};

// ---- Cycles -------------------------------------------------------------------------------

// A graph of named nodes with, for each edge, the include that makes it.
struct Graph {
  std::vector<std::string> names;
  std::map<std::string, std::size_t> index;
  // For each node, its targets by index, each with the include that made that edge.
  std::vector<std::map<std::size_t, std::pair<const SourceFile*, const Use*>>> edges;

  std::size_t node(const std::string& name) {
    // emplace changes nothing when the name is present, so repeated calls return the same index.
    auto [it, fresh] = index.emplace(name, names.size());
    if (fresh) {
      names.push_back(name);
      edges.emplace_back();
    }
    return it->second;
  }
  void edge(const std::string& from, const std::string& to, const SourceFile& file, const Use& use) {
    const auto a = node(from);
    const auto b = node(to);
    edges[a].emplace(b, std::pair{&file, &use});  // the first include found stands for the edge
  }
};

// The strongly connected parts of the graph (Tarjan's algorithm).
std::vector<std::vector<std::size_t>> strong_parts(const Graph& g) {
  const std::size_t n = g.names.size();
  // SIZE_MAX in order marks a node not yet visited; low is the smallest visit number reachable
  // while staying on the stack.
  std::vector<std::size_t> order(n, SIZE_MAX), low(n, 0), stack;
  std::vector<bool> on_stack(n, false);
  std::vector<std::vector<std::size_t>> parts;
  std::size_t counter = 0;
  const std::function<void(std::size_t)> visit = [&](std::size_t v) {
    order[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack[v] = true;
    for (const auto& [w, why] : g.edges[v]) {
      if (order[w] == SIZE_MAX) {
        visit(w);
        low[v] = std::min(low[v], low[w]);
      } else if (on_stack[w]) {
        low[v] = std::min(low[v], order[w]);
      }
    }
    // Only the root of a part, whose low equals its own visit number, pops the part; other nodes
    // stay on the stack for their root.
    if (low[v] != order[v]) return;
    std::vector<std::size_t> part;
    std::size_t w = 0;
    do {
      w = stack.back();
      stack.pop_back();
      on_stack[w] = false;
      part.push_back(w);
    } while (w != v);
    parts.push_back(std::move(part));
  };
  for (std::size_t v = 0; v < n; ++v) {
    if (order[v] == SIZE_MAX) visit(v);
  }
  return parts;
}

// One round inside a strong part, from its first node (by name) back to it: the shortest.
std::vector<std::size_t> one_round(const Graph& g, std::vector<std::size_t> part) {
  // Sorting by name makes the start the alphabetically first node, so the reported round is the
  // same on every run.
  std::ranges::sort(part, [&](auto a, auto b) { return g.names[a] < g.names[b]; });
  const std::set<std::size_t> inside(part.begin(), part.end());
  const std::size_t start = part.front();
  std::map<std::size_t, std::size_t> came_from;
  std::vector<std::size_t> frontier{start};
  // A breadth-first search confined to the part that ends once some node leads back to the start,
  // which gives a shortest round; callers check has_round first, so the start is reached.
  while (!frontier.empty() && !came_from.contains(start)) {
    std::vector<std::size_t> next;
    for (const auto v : frontier) {
      for (const auto& [w, why] : g.edges[v]) {
        if (inside.contains(w) && !came_from.contains(w)) {
          came_from[w] = v;
          next.push_back(w);
        }
      }
    }
    frontier = std::move(next);
  }
  std::vector<std::size_t> round{start};
  // Following came_from from the start walks the round backwards; the reverse puts it in edge
  // order. Example: for a→b→c→a, the walk gives a, c, b and the reverse a, b, c. A self edge gives
  // just the start.
  for (auto v = came_from.at(start); v != start; v = came_from.at(v)) round.push_back(v);
  std::reverse(round.begin() + 1, round.end());
  return round;
}

bool has_round(const Graph& g, const std::vector<std::size_t>& part) {
  // A one-node part is a cycle only when the node includes itself.
  return part.size() > 1 || g.edges[part.front()].contains(part.front());
}

void report_rounds(const Graph& g, Rule rule, std::string_view what, std::string_view suffix,
                   const std::function<bool(const std::string&)>& counts, std::vector<Finding>& out) {
  for (const auto& part : strong_parts(g)) {
    // Parts without a round, or with no node the counts predicate accepts, are skipped.
    if (!has_round(g, part) ||
        std::ranges::none_of(part, [&](std::size_t v) { return counts(g.names[v]); })) {
      continue;
    }
    const auto round = one_round(g, part);
    std::string path, because;
    for (std::size_t i = 0; i < round.size(); ++i) {
      // The edge from each node to the next, wrapping from the last back to the start.
      const auto [file, use] = g.edges[round[i]].at(round[(i + 1) % round.size()]);
      path += g.names[round[i]] + std::string(suffix) + " → ";
      // Only folder cycles spell out which include makes each step, since a folder edge hides its
      // files.
      if (rule == Rule::FolderCycle) because += (i ? "; " : "") + file->path + " includes " + use->target;
    }
    path += g.names[round.front()] + std::string(suffix);
    // The finding is placed at the include of the first edge; 1 % size handles a one-node round,
    // whose edge goes back to itself.
    const auto [file, use] = g.edges[round[0]].at(round[1 % round.size()]);
    out.push_back({rule, file->path, use->line, use->target,
                   std::string(what) + ": " + path + (because.empty() ? "" : " (" + because + ")")});
  }
}

void check_cycles(const std::map<std::string, SourceFile>& files, std::vector<Finding>& out) {
  Graph headers, folders;
  for (const auto& [path, file] : files) {
    // Every file becomes a node, even one with no includes.
    headers.node(path);
    for (const auto& use : file.includes) {
      // Unresolved targets are already reported by the include checks and add no edge.
      if (!files.contains(use.target)) continue;
      headers.edge(path, use.target, file, use);
      // Folder edges join different folders only, so a folder never gets a self edge.
      if (folder_of(path) != folder_of(use.target)) folders.edge(folder_of(path), folder_of(use.target), file, use);
    }
  }
  report_rounds(headers, Rule::HeaderCycle, "headers include each other round", "",
                [](const std::string&) { return true; }, out);
  // Folders of tests, benchmarks and tools may include each other; a round that takes in a
  // library's folder may not.
  report_rounds(folders, Rule::FolderCycle, "folders include each other round", "/",
                [](const std::string& f) { return library_of(f + "/") != nullptr; }, out);
}

void check_wipes(const std::map<std::string, SourceFile>& files, std::vector<Finding>& out) {
  for (const auto& [path, file] : files) {
    // Every call in every other file is a finding, one per occurrence.
    if (path == kTheOneWipe) continue;
    for (const auto& call : file.wipe_calls) {
      out.push_back({Rule::OwnWipe, path, call.line, call.target,
                     "wipes memory itself (only " + std::string(kTheOneWipe) + " may call it)"});
    }
  }
}

}  // namespace

std::string_view rule_name(Rule rule) noexcept { return std::ranges::find(kRuleTable, rule, &RuleEntry::rule)->name; }

// Example: src/a.cpp:12: includes "src/b.h": message [library rules]; a wipe finding reads calls
// explicit_bzero with no quotes.
std::string describe(const Finding& f) {
  const auto verb = f.rule == Rule::OwnWipe ? "calls " : "includes \"";
  const auto close = f.rule == Rule::OwnWipe ? "" : "\"";
  return f.file + ":" + std::to_string(f.line) + ": " + verb + f.target + close + ": " + f.message + " [" +
         std::string(rule_name(f.rule)) + "]";
}

std::expected<std::vector<Finding>, std::string> check_tree(const fs::path& root) {
  std::vector<Order> orders;
  // Both documents must be readable; the first error returns before any source is scanned.
  for (auto [rule, base, document] : {std::tuple{Rule::SrcOrder, "src/", "src/README.md"},
                                      std::tuple{Rule::QuarnetOrder, "quarnet/src/", "quarnet/README.md"}}) {
    auto order = read_order(root, rule, base, document);
    if (!order) return std::unexpected(order.error());
    orders.push_back(std::move(*order));
  }
  const auto slices = read_slices(root);
  if (!slices) return std::unexpected(slices.error());

  const auto files = read_sources(root);
  std::vector<Finding> found;
  const Check check{files, orders, *slices, found};
  for (const auto& [path, file] : files) {
    for (const auto& use : file.includes) check.include(file, use);
  }
  check_cycles(files, found);
  check_wipes(files, found);

  // The stable sort keeps, within one line, the order findings were added: include rules, then
  // cycles, then wipes.
  std::ranges::stable_sort(found, [](const Finding& a, const Finding& b) {
    return std::tie(a.file, a.line) < std::tie(b.file, b.line);
  });
  return found;
}

}  // namespace house_rules
