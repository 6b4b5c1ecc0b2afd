#include "lib/json/read.h"

#include <sys/mman.h>

#include <cstring>
#include <limits>
#include <new>
#include <set>

#include "lib/json/write.h"
#include "lib/secret/wipe.h"
#include "lib/text/utf8.h"

namespace json {

namespace {

// Building a parser and sizing its buffers costs about a tenth of reading a reply, and most of
// reading a short text: each thread keeps one parser from a finished document for the next.
// A document alive while another is read holds its own parser, so documents never share one.
// A parser grown for an input above this size is let go rather than kept for the thread's life.
constexpr std::size_t kSpareCapacityLimit = std::size_t{2} << 20;

thread_local std::unique_ptr<simdjson::dom::parser> t_spare_parser;

std::unique_ptr<simdjson::dom::parser> take_parser() {
  if (t_spare_parser) return std::move(t_spare_parser);
  return std::make_unique<simdjson::dom::parser>();
}

void give_back(std::unique_ptr<simdjson::dom::parser> parser) noexcept {
  if (parser && !t_spare_parser && parser->capacity() <= kSpareCapacityLimit) t_spare_parser = std::move(parser);
}

// The size of the buffer simdjson's document::allocate makes for a document's strings at a
// capacity. simdjson keeps it to itself, so this is its formula, checked against the release
// named below; a wipe sized by another formula would stop short of the strings at the buffer's
// end or run past it. Another simdjson stops the build here: compare its document::allocate
// with this function and name the release that matches.
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3 && simdjson::SIMDJSON_VERSION_MINOR == 0 &&
                  simdjson::SIMDJSON_VERSION_REVISION == 1,
              "the size of simdjson's string buffer is known for simdjson 3.0.1 only: check "
              "document::allocate of this simdjson against string_buffer_size");
constexpr std::size_t string_buffer_size(std::size_t capacity) noexcept {
  return SIMDJSON_ROUNDUP_N(5 * capacity / 3 + simdjson::SIMDJSON_PADDING, 64);
}

// A parser too large to keep is built for one text and let go, so every page its buffers
// (structural index, tape and string copies, each sized from the input) touch is a fresh
// fault: those buffers are asked for huge pages. Kept parsers stay on small pages, so a thread's
// spare holds no more memory than it uses.
void advise_parser_huge_pages(simdjson::dom::parser& parser, std::size_t capacity) noexcept {
  // The sizes are the least the parser allocates for this capacity.
  if (parser.implementation && parser.implementation->structural_indexes)
    advise_huge_pages(parser.implementation->structural_indexes.get(), capacity * sizeof(std::uint32_t));
  if (parser.doc.tape) advise_huge_pages(parser.doc.tape.get(), capacity * sizeof(std::uint64_t));
  if (parser.doc.string_buf) advise_huge_pages(parser.doc.string_buf.get(), string_buffer_size(capacity));
}

// A secret's text followed by padding, in memory of our own: simdjson's copy of an unpadded
// text would stay with the parser. Wiped when it goes.
class PaddedCopy {
 public:
  explicit PaddedCopy(std::string_view text) noexcept
      : size_(text.size() + kReadPadding), bytes_(new (std::nothrow) char[size_]) {
    if (!bytes_) return;
    std::memcpy(bytes_.get(), text.data(), text.size());
    std::memset(bytes_.get() + text.size(), 0, kReadPadding);
  }
  PaddedCopy(const PaddedCopy&) = delete;
  PaddedCopy& operator=(const PaddedCopy&) = delete;
  ~PaddedCopy() {
    if (bytes_) secret::wipe(bytes_.get(), size_);
  }
  const char* data() const noexcept { return bytes_.get(); }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> bytes_;
};

// Wipes the strings a parse copied out of its text (unescaped, each after its length), which
// is every byte of a text the document holds: the tape keeps only offsets and numbers.
void wipe_strings(simdjson::dom::document& doc) noexcept {
  if (!doc.string_buf) return;
  secret::wipe(doc.string_buf.get(), string_buffer_size(doc.capacity()));
}

}  // namespace

std::optional<PaddedText> PaddedText::of(const std::vector<std::uint8_t>& bytes) noexcept {
  if (bytes.capacity() - bytes.size() < kReadPadding) return std::nullopt;
  return PaddedText({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

bool is_valid_utf8(std::string_view text) noexcept { return simdjson::validate_utf8(text.data(), text.size()); }

void advise_huge_pages(const void* data, std::size_t size) noexcept {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
  if (data == nullptr || last <= first) return;
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

Document::Document(Document&& other) noexcept
    : parser_(std::move(other.parser_)), root_(other.root_), secret_(other.secret_) {}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    release();
    parser_ = std::move(other.parser_);
    root_ = other.root_;
    secret_ = other.secret_;
  }
  return *this;
}

Document::~Document() { release(); }

void Document::release() noexcept {
  if (!parser_) return;
  if (!secret_) {
    give_back(std::move(parser_));
    return;
  }
  wipe_strings(parser_->doc);
  parser_.reset();
}

std::expected<Document, std::string> parse(Input text, std::size_t max_depth) {
  const std::string_view input = text.text();
  // An empty text is refused here: its bytes may be at no address (an empty vector, a default
  // view), and the parser would copy from that address.
  if (input.empty()) return std::unexpected(std::string(simdjson::error_message(simdjson::EMPTY)));
  Document doc;
  doc.secret_ = text.is_secret();
  doc.parser_ = doc.secret_ ? std::make_unique<simdjson::dom::parser>() : take_parser();
  // A kept parser serves any input up to its capacity; the depth limit must be the one asked.
  if (doc.parser_->capacity() < input.size() + 64 || doc.parser_->max_depth() != max_depth) {
    const std::size_t capacity = input.size() + 64;
    if (auto err = doc.parser_->allocate(capacity, max_depth); err != simdjson::SUCCESS)
      return std::unexpected(std::string(simdjson::error_message(err)));
    if (capacity > kSpareCapacityLimit) {
      // The document's buffers are otherwise made during the parse, too late for the advice.
      if (auto err = doc.parser_->doc.allocate(capacity); err != simdjson::SUCCESS)
        return std::unexpected(std::string(simdjson::error_message(err)));
      advise_parser_huge_pages(*doc.parser_, capacity);
    }
  }
  std::optional<PaddedCopy> copy;
  if (doc.secret_ && !text.padded()) {
    copy.emplace(input);
    if (!copy->data()) return std::unexpected(std::string(simdjson::error_message(simdjson::MEMALLOC)));
  }
  const char* data = copy ? copy->data() : input.data();
  Element root;
  if (auto err = doc.parser_->parse(data, input.size(), !text.padded() && !copy).get(root);
      err != simdjson::SUCCESS)
    return std::unexpected(std::string(simdjson::error_message(err)));
  doc.root_ = root;
  return doc;
}

std::string_view kind_name(Element e) noexcept {
  using T = simdjson::dom::element_type;
  switch (e.type()) {
    case T::NULL_VALUE: return "null";
    case T::BOOL: return "boolean";
    case T::INT64:
    case T::UINT64: return "integer";
    case T::DOUBLE: return "number";
    case T::STRING: return "string";
    case T::ARRAY: return "array";
    case T::OBJECT: return "object";
  }
  return "unknown";
}

template <class T>
std::expected<T, IntError> as_int(Element e) noexcept {
  using ET = simdjson::dom::element_type;
  switch (e.type()) {
    case ET::INT64: {
      const std::int64_t v = e.get_int64().value_unsafe();
      if constexpr (std::is_signed_v<T>) {
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
          return std::unexpected(IntError::OutOfRange);
      } else {
        if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max())
          return std::unexpected(IntError::OutOfRange);
      }
      return static_cast<T>(v);
    }
    case ET::UINT64: {
      const std::uint64_t v = e.get_uint64().value_unsafe();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(IntError::OutOfRange);
      return static_cast<T>(v);
    }
    case ET::DOUBLE: return std::unexpected(IntError::Float);
    default: return std::unexpected(IntError::NotANumber);
  }
}

template std::expected<std::int8_t, IntError> as_int<std::int8_t>(Element) noexcept;
template std::expected<std::int16_t, IntError> as_int<std::int16_t>(Element) noexcept;
template std::expected<std::int32_t, IntError> as_int<std::int32_t>(Element) noexcept;
template std::expected<std::int64_t, IntError> as_int<std::int64_t>(Element) noexcept;
template std::expected<std::uint8_t, IntError> as_int<std::uint8_t>(Element) noexcept;
template std::expected<std::uint16_t, IntError> as_int<std::uint16_t>(Element) noexcept;
template std::expected<std::uint32_t, IntError> as_int<std::uint32_t>(Element) noexcept;
template std::expected<std::uint64_t, IntError> as_int<std::uint64_t>(Element) noexcept;

std::optional<double> as_number(Element e) noexcept {
  using ET = simdjson::dom::element_type;
  switch (e.type()) {
    case ET::INT64: return static_cast<double>(e.get_int64().value_unsafe());
    case ET::UINT64: return static_cast<double>(e.get_uint64().value_unsafe());
    case ET::DOUBLE: return e.get_double().value_unsafe();
    default: return std::nullopt;
  }
}

std::optional<std::string_view> as_string(Element e) noexcept {
  std::string_view s;
  if (e.get_string().get(s) != simdjson::SUCCESS) return std::nullopt;
  return s;
}

std::optional<bool> as_bool(Element e) noexcept {
  bool b;
  if (e.get_bool().get(b) != simdjson::SUCCESS) return std::nullopt;
  return b;
}

std::optional<std::string_view> find_duplicate_key(Object o) {
  // Small objects dominate: a quadratic scan beats building a set below a few dozen keys.
  const std::size_t n = o.size();
  if (n < 2) return std::nullopt;
  if (n <= 24) {
    std::string_view keys[24];
    std::size_t i = 0;
    for (auto field : o) {
      for (std::size_t j = 0; j < i; ++j)
        if (keys[j] == field.key) return field.key;
      keys[i++] = field.key;
    }
    return std::nullopt;
  }
  std::set<std::string_view> seen;
  for (auto field : o)
    if (!seen.insert(field.key).second) return field.key;
  return std::nullopt;
}

std::optional<Element> member(Object o, std::string_view key) noexcept {
  std::optional<Element> found;
  for (auto field : o)
    if (field.key == key) found = field.value;
  return found;
}

namespace {
// Writes `e`; with a limit, stops once the output has reached it (the caller cuts the rest).
void write_element(Writer& w, Element e, std::size_t limit) {
  using ET = simdjson::dom::element_type;
  if (w.str().size() >= limit) return;
  // A text longer than the limit cannot fit whole; its first `limit` bytes are enough.
  const auto head = [limit](std::string_view s) { return s.substr(0, text::prefix_at_boundary(s, limit)); };
  switch (e.type()) {
    case ET::NULL_VALUE: w.null(); break;
    case ET::BOOL: w.boolean(e.get_bool().value_unsafe()); break;
    case ET::INT64: w.number(e.get_int64().value_unsafe()); break;
    case ET::UINT64: w.number(e.get_uint64().value_unsafe()); break;
    case ET::DOUBLE: w.number(e.get_double().value_unsafe()); break;
    case ET::STRING: w.string(head(e.get_string().value_unsafe())); break;
    case ET::ARRAY: {
      Array arr;
      if (e.get_array().get(arr) != simdjson::SUCCESS) break;
      w.begin_array();
      for (auto v : arr) {
        if (w.str().size() >= limit) return;
        write_element(w, v, limit);
      }
      w.end_array();
      break;
    }
    case ET::OBJECT: {
      Object obj;
      if (e.get_object().get(obj) != simdjson::SUCCESS) break;
      w.begin_object();
      for (auto field : obj) {
        if (w.str().size() >= limit) return;
        w.key(head(field.key));
        write_element(w, field.value, limit);
      }
      w.end_object();
      break;
    }
  }
}
}  // namespace

std::string to_compact(Element e) {
  Writer w(Style::Compact);
  write_element(w, e, std::numeric_limits<std::size_t>::max());
  return std::move(w).take();
}

std::string to_compact(Element e, std::size_t max_bytes) {
  Writer w(Style::Compact);
  write_element(w, e, max_bytes);
  std::string out = std::move(w).take();
  out.resize(text::prefix_at_boundary(out, max_bytes));
  return out;
}

}  // namespace json
