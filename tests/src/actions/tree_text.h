#pragma once
// A resource tree as text, one line per resource and per action, for comparing whole trees
// with expected texts. An action line shows what invoking it without arguments yields and
// every field of its action spec that is set:
//
//   orba.video:v [orba.video] "Title"
//     .like "Like video" -> orba.action {"SetVideoLiked":{...}} | state=1 desc="..."

#include <string>

#include "vesk/actions/action_spec.h"

namespace orba_test {

inline std::string action_text(const vesk_actions::BoundActionSpec& b) {
  const auto& s = b.spec;
  std::string out = "." + s.name + " \"" + s.title + "\" -> ";
  if (!b.handler) {
    out += "no handler";
  } else if (auto encoded = b.handler(vesk_actions::ActionArgs{})) {
    out += encoded->kind + " " + encoded->json;
  } else {
    out += "error: " + encoded.error().display();
  }
  std::string marks;
  const auto mark = [&](const std::string& m) { marks += " " + m; };
  if (b.contract != 0) mark("contract=" + std::to_string(b.contract));
  if (b.flag) mark("flag");
  if (s.state_kind) mark("state=" + std::to_string(*s.state_kind));
  if (s.input_level) mark("input=" + std::to_string(*s.input_level));
  if (s.destructive) mark("destructive");
  if (s.privileged) mark("privileged");
  if (s.description) mark("desc=\"" + *s.description + "\"");
  if (s.unavailable) mark("unavailable=" + s.unavailable->reason + ":\"" + s.unavailable->message + "\"");
  if (s.contract) {
    std::string caps;
    for (const auto& c : s.contract->capabilities) caps += (caps.empty() ? "" : ",") + c;
    mark("caps=[" + caps + "]" + (s.contract->idempotent ? "+idempotent" : "") +
         (s.contract->needs_user_gesture ? "+gesture" : ""));
  }
  for (const auto& p : s.parameters) {
    std::string param = "param=" + p.name + "(\"" + p.title + "\"";
    if (p.hint) param += " hint=\"" + *p.hint + "\"";
    if (p.description) param += " desc=\"" + *p.description + "\"";
    std::string schema;
    for (const auto& [k, v] : p.schema) {
      if (const auto* t = std::get_if<std::string>(&v.v)) schema += " " + k + "=" + *t;
      if (const auto* i = std::get_if<std::int64_t>(&v.v)) schema += " " + k + "=" + std::to_string(*i);
      if (const auto* u = std::get_if<std::uint64_t>(&v.v)) schema += " " + k + "=" + std::to_string(*u);
    }
    mark(param + schema + ")");
  }
  if (!marks.empty()) out += " |" + marks;
  return out;
}

// The resource and its actions; children to `depth` more levels (only their first lines at the
// last level).
inline std::string tree_text(const vesk_actions::Resource& r, int depth = 1000, const std::string& indent = "") {
  std::string out = indent + r.id + " [" + r.kind + "] \"" + r.title + "\"\n";
  for (const auto& a : r.actions) out += indent + "  " + action_text(*a) + "\n";
  for (const auto& c : r.children) {
    out += depth > 0 ? tree_text(c, depth - 1, indent + "  ") : indent + "  " + c.id + " [" + c.kind + "] \"" + c.title + "\"\n";
  }
  return out;
}

}  // namespace orba_test
