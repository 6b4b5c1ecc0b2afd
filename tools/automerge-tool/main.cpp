// automerge-tool dump FILE    the document as JSON: every map key with all of its concurrent
//                             values, each [type, value, "counter@actor"], the winner last
// automerge-tool heads FILE   the heads in hex, one per line
// automerge-tool changes FILE the change chunks of the history in hex, one per line
// automerge-tool resave FILE OUT  loads FILE and saves it to OUT

#include <fmt/core.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/automerge/document.h"
#include "lib/json/write.h"

namespace {

constexpr std::size_t kMaxFileBytes = 256u << 20;
constexpr int kMaxDepth = 64;

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string_view obj_type_name(automerge::ObjType t) {
  switch (t) {
    case automerge::ObjType::Map:
      return "map";
    case automerge::ObjType::List:
      return "list";
    case automerge::ObjType::Text:
      return "text";
    case automerge::ObjType::Table:
      return "table";
  }
  return "unknown";
}

void write_scalar(json::Writer& w, const automerge::ScalarValue& v) {
  using automerge::ScalarType;
  w.string(automerge::scalar_type_name(v.type()));
  switch (v.type()) {
    case ScalarType::Null:
      w.null();
      break;
    case ScalarType::Boolean:
      w.boolean(*v.as_bool());
      break;
    case ScalarType::Int:
    case ScalarType::Counter:
    case ScalarType::Timestamp:
      w.number(v.raw_number());
      break;
    case ScalarType::Uint:
      w.number(*v.as_uint());
      break;
    case ScalarType::F64:
      w.number(*v.as_f64());
      break;
    case ScalarType::Str:
      w.string(v.data());
      break;
    case ScalarType::Bytes:
      w.string(hex(v.data()));
      break;
    case ScalarType::Unknown:
      w.begin_object().key("code").number(unsigned{v.unknown_type_code()});
      w.key("bytes").string(hex(v.data())).end_object();
      break;
  }
}

bool write_map(json::Writer& w, automerge::AutoCommit& doc, automerge::ObjId obj, int depth,
               std::string& error) {
  if (depth > kMaxDepth) {
    error = "maps nested too deeply";
    return false;
  }
  auto keys = doc.keys(obj);
  if (!keys) {
    error = keys.error().to_string();
    return false;
  }
  w.begin_object();
  for (const std::string& key : *keys) {
    auto all = doc.get_all(obj, key);
    if (!all) {
      error = all.error().to_string();
      return false;
    }
    w.key(key).begin_array();
    for (const automerge::Conflict& c : *all) {
      w.begin_array();
      if (const auto* o = c.value.object()) {
        w.string(obj_type_name(o->type));
        if (o->type == automerge::ObjType::Map) {
          if (!write_map(w, doc, o->id, depth + 1, error)) return false;
        } else {
          w.null();
        }
      } else {
        write_scalar(w, *c.value.scalar());
      }
      w.string(c.op_id()).end_array();
    }
    w.end_array();
  }
  w.end_object();
  return true;
}

int usage() {
  std::fputs(
      "usage: automerge-tool dump|heads|changes FILE\n       automerge-tool resave FILE OUT\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string cmd = argv[1];
  if (cmd == "resave" ? argc != 4 : argc != 3) return usage();
  if (cmd != "dump" && cmd != "heads" && cmd != "changes" && cmd != "resave") return usage();
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    fmt::print(stderr, "automerge-tool: cannot open {}\n", argv[2]);
    return 1;
  }
  std::string bytes;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes.append(buf, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxFileBytes) {
      fmt::print(stderr, "automerge-tool: {} is too large\n", argv[2]);
      return 1;
    }
  }
  auto doc = automerge::AutoCommit::load(bytes);
  if (!doc) {
    fmt::print(stderr, "automerge-tool: {}: {}\n", argv[2], doc.error().to_string());
    return 1;
  }
  if (cmd == "resave") {
    const std::vector<std::uint8_t> saved = doc->save();
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(saved.data()),
              static_cast<std::streamsize>(saved.size()));
    if (!out.flush()) {
      fmt::print(stderr, "automerge-tool: cannot write {}\n", argv[3]);
      return 1;
    }
  } else if (cmd == "heads") {
    for (const auto& h : doc->get_heads()) fmt::print("{}\n", h.to_hex());
  } else if (cmd == "changes") {
    for (const auto& c : doc->get_changes()) {
      fmt::print("{}\n", hex(std::string_view(reinterpret_cast<const char*>(c.data()), c.size())));
    }
  } else {
    json::Writer w;
    std::string error;
    if (!write_map(w, *doc, automerge::ROOT, 0, error)) {
      fmt::print(stderr, "automerge-tool: {}: {}\n", argv[2], error);
      return 1;
    }
    fmt::print("{}\n", w.str());
  }
  return 0;
}
