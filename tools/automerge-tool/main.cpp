// automerge-tool dump FILE    the document as JSON: every map key with all of its concurrent
//                             values, each [type, value, "counter@actor"], the winner last
// automerge-tool heads FILE   the heads in hex, one per line
// automerge-tool changes FILE the change chunks of the history in hex, one per line
// automerge-tool resave FILE OUT  loads FILE and saves it to OUT
//
// Exit status: 0 done, 1 the document did not load or OUT could not be written, 2 usage or
// file error (FILE missing, unreadable, not a regular file, or over 256 MiB).

#include <fmt/core.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "lib/automerge/document.h"
#include "lib/json/write.h"
#include "tools/read_input.h"

namespace {

constexpr std::size_t kMaxFileBytes = 256u << 20;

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

// One map being written: its keys, the key being written and that key's values.
struct MapFrame {
  std::vector<std::string> keys;
  std::size_t next_key = 0;
  std::vector<automerge::Conflict> values;
  std::size_t next_value = 0;
  bool in_key = false;
};

// Writes the map `root` and every map below it. Iterative: the library loads maps nested as
// deep as a document's operations allow, and all of them are shown.
bool write_maps(json::Writer& w, automerge::AutoCommit& doc, automerge::ObjId root, std::string& error) {
  std::vector<MapFrame> stack;
  const auto open_map = [&](automerge::ObjId obj) {
    auto keys = doc.keys(obj);
    if (!keys) {
      error = keys.error().to_string();
      return false;
    }
    stack.push_back(MapFrame{std::move(*keys), 0, {}, 0, false});
    w.begin_object();
    return true;
  };
  if (!open_map(root)) return false;
  // The object ids of the maps on the stack (the root's first).
  std::vector<automerge::ObjId> ids{root};
  while (!stack.empty()) {
    MapFrame& f = stack.back();
    if (f.next_value < f.values.size()) {
      const automerge::Conflict& c = f.values[f.next_value++];
      w.begin_array();
      if (const auto* o = c.value.object()) {
        w.string(obj_type_name(o->type));
        if (o->type == automerge::ObjType::Map) {
          const automerge::ObjId child = o->id;
          if (!open_map(child)) return false;  // its op id is written when it closes
          ids.push_back(child);
          continue;
        }
        w.null();
      } else {
        write_scalar(w, *c.value.scalar());
      }
      w.string(c.op_id()).end_array();
      continue;
    }
    if (f.in_key) {
      w.end_array();
      f.in_key = false;
    }
    if (f.next_key < f.keys.size()) {
      const std::string& key = f.keys[f.next_key++];
      auto all = doc.get_all(ids.back(), key);
      if (!all) {
        error = all.error().to_string();
        return false;
      }
      f.values = std::move(*all);
      f.next_value = 0;
      f.in_key = true;
      w.key(key).begin_array();
      continue;
    }
    w.end_object();
    stack.pop_back();
    ids.pop_back();
    if (!stack.empty()) {
      const MapFrame& parent = stack.back();
      w.string(parent.values[parent.next_value - 1].op_id()).end_array();
    }
  }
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
  const auto bytes = tool_input::read_file(argv[2], kMaxFileBytes);
  if (!bytes) {
    fmt::print(stderr, "automerge-tool: {}: {}\n", argv[2], bytes.error());
    return 2;
  }
  auto doc = automerge::AutoCommit::load(*bytes);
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
    if (!write_maps(w, *doc, automerge::ROOT, error)) {
      fmt::print(stderr, "automerge-tool: {}: {}\n", argv[2], error);
      return 1;
    }
    fmt::print("{}\n", w.str());
  }
  return 0;
}
