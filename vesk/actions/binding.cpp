/*
 * Turns resource/action pairs into escaped address texts and back, creates the bindings controls
 * hold, and indexes a published tree by address. A binding is made by looking the action up on a
 * resource; its argument source, when there is one, sits behind a shared pointer, so copies of the
 * binding share it. encode_control_invocation asks that source for arguments at each call and lets
 * the action spec build the JSON. ResourceIndex fills its map from the producer on the first find
 * after construction or reset, using the same encode as the addresses it is queried with.
 */
#include "vesk/actions/binding.h"

#include "lib/json/read.h"
#include "lib/secret/wipe.h"

namespace vesk_actions {
namespace {

// Only the three characters that give an address its structure are escaped; a resource "a/b" with
// action "x" encodes as "vesk.action:a%2Fb/x".
void append_escaped(std::string& out, std::string_view part) {
  for (char c : part) {
    switch (c) {
      case '%': out += "%25"; break;
      case '/': out += "%2F"; break;
      case ':': out += "%3A"; break;
      default: out.push_back(c);
    }
  }
}

// Stricter than the encoder: a raw '/' or ':' rejects the part, and '%' must be followed by
// exactly "25", "2F" or "3A", so "%2f" or a trailing "%2" fails.
std::optional<std::string> unescape(std::string_view part) {
  std::string out;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') {
      if (part[i] == '/' || part[i] == ':') return std::nullopt;
      out.push_back(part[i]);
      continue;
    }
    const std::string_view code = part.substr(i + 1, 2);
    if (code == "25") out.push_back('%');
    else if (code == "2F") out.push_back('/');
    else if (code == "3A") out.push_back(':');
    else return std::nullopt;
    // Skips the two code characters; the loop's ++i then moves past them.
    i += 2;
  }
  return out;
}

std::expected<std::shared_ptr<const BoundActionSpec>, ActionError> lookup(const Resource& resource,
                                                                          std::string_view action) {
  if (auto spec = resource.find_action(action)) return spec;
  return std::unexpected(ActionError::of(ActionErrorKind::NotFound,
                                         "resource " + resource.id + " has no action " + std::string(action)));
}

// Reads {"name": "text", ...}; anything else is refused without quoting it.
std::expected<ActionArgs, ActionError> args_from_json(std::string_view text) {
  // Duplicate keys are refused rather than letting one silently win, and errors quote at most a
  // key, never a value.
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(ActionError::of(ActionErrorKind::Arguments, "the arguments are not valid JSON"));
  json::Object obj;
  if (doc->root().get(obj) != simdjson::SUCCESS) {
    return std::unexpected(ActionError::of(ActionErrorKind::Arguments, "the arguments are not a JSON object"));
  }
  if (json::find_duplicate_key(obj)) {
    return std::unexpected(ActionError::of(ActionErrorKind::Arguments, "an argument is given twice"));
  }
  ActionArgs args;
  for (auto kv : obj) {
    const auto s = json::as_string(kv.value);
    if (!s) {
      return std::unexpected(ActionError::of(ActionErrorKind::Arguments,
                                             "argument `" + std::string(kv.key) + "` is not a text"));
    }
    args.set(std::string(kv.key), std::string(*s));
  }
  return args;
}

}  // namespace

std::string ActionAddress::encode() const {
  std::string out(kActionAddressPrefix);
  append_escaped(out, resource);
  out.push_back('/');
  append_escaped(out, action);
  return out;
}

// The first raw '/' separates the parts, since a '/' inside either part is escaped; empty parts
// are accepted, so "vesk.action:/" decodes to two empty strings.
std::optional<ActionAddress> ActionAddress::decode(std::string_view text) {
  if (!text.starts_with(kActionAddressPrefix)) return std::nullopt;
  text.remove_prefix(kActionAddressPrefix.size());
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto resource = unescape(text.substr(0, slash));
  auto action = unescape(text.substr(slash + 1));
  if (!resource || !action) return std::nullopt;
  return ActionAddress{std::move(*resource), std::move(*action)};
}

std::expected<ActionBinding, ActionError> ActionBinding::unit_for(const Resource& resource, std::string_view action) {
  return with_source(resource, action, nullptr);
}

std::expected<ActionBinding, ActionError> ActionBinding::static_json(const Resource& resource, std::string_view action,
                                                                    std::string json_arguments) {
  auto args = args_from_json(json_arguments);
  // The JSON text is wiped whether or not it parsed, before any error is returned.
  secret::wipe(json_arguments);
  if (!args) return std::unexpected(std::move(args).error());
  // The parsed arguments are kept once and copied out at each invocation by the source.
  auto held = std::make_shared<const ActionArgs>(std::move(*args));
  return with_source(resource, action, [held] { return *held; });
}

std::expected<ActionBinding, ActionError> ActionBinding::with_source(const Resource& resource, std::string_view action,
                                                                    ArgumentSource source) {
  // A missing action fails with NotFound; the address records the resource id as it is at binding
  // time.
  auto spec = lookup(resource, action);
  if (!spec) return std::unexpected(std::move(spec).error());
  ActionBinding b;
  b.address_ = ActionAddress{resource.id, std::string(action)};
  b.spec_ = std::move(*spec);
  // An empty source leaves source_ null, so arguments() yields an empty set.
  if (source) b.source_ = std::make_shared<const ArgumentSource>(std::move(source));
  return b;
}

std::expected<ControlInvocation, ActionError> encode_control_invocation(const ActionBinding& binding) {
  // Asked once, so the JSON and the arguments stored in the invocation come from the same call to
  // the source.
  ActionArgs args = binding.arguments();
  auto built = binding.spec()->spec.build_json(args);
  if (!built) return std::unexpected(std::move(built).error());
  return ControlInvocation(binding.address().resource, binding.address().action, std::move(args), secret::take(*built),
                           binding.spec());
}

std::shared_ptr<const BoundActionSpec> ResourceIndex::find(std::string_view resource, std::string_view action) const {
  if (!built_) build();
  const auto it = by_address_.find(ActionAddress{std::string(resource), std::string(action)}.encode());
  return it == by_address_.end() ? nullptr : it->second;
}

void ResourceIndex::reset() noexcept {
  built_ = false;
  by_address_.clear();
  roots_.clear();
}

// An iterative pre-order walk: roots and children are pushed in reverse so they pop in order.
// try_emplace keeps the first action met at an address, so a later repeated resource id and action
// name is ignored. roots_ keeps the produced tree alive because the stack holds raw pointers into
// it; with no producer the index is empty but still counts as built.
void ResourceIndex::build() const {
  by_address_.clear();
  roots_ = producer_ ? producer_() : std::vector<std::shared_ptr<Resource>>{};
  std::vector<const Resource*> stack;
  for (auto it = roots_.rbegin(); it != roots_.rend(); ++it)
    if (*it) stack.push_back(it->get());
  while (!stack.empty()) {
    const Resource* r = stack.back();
    stack.pop_back();
    for (const auto& a : r->actions) {
      if (a) by_address_.try_emplace(ActionAddress{r->id, a->spec.name}.encode(), a);
    }
    for (auto c = r->children.rbegin(); c != r->children.rend(); ++c) stack.push_back(&*c);
  }
  built_ = true;
}

}  // namespace vesk_actions
