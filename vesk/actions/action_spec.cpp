/*
 * Validates text arguments against their parameter schemas and encodes them as invocation JSON,
 * checks an encoded action's kind against a declared operation type, and builds and searches
 * resource trees. build_json first rejects argument names the spec does not declare, then walks
 * the parameters in declaration order, runs each through check_schema and appends the ones given,
 * so keys follow parameter order rather than argument order. The Resource builders come in lvalue
 * and rvalue forms so a whole tree can be chained in one expression; find_action looks at one
 * level only, while find descends.
 */
#include "vesk/actions/action_spec.h"

#include <variant>

#include "lib/secret/wipe.h"
#include "lib/text/utf8.h"

namespace vesk_actions {
namespace {

ActionError argument_error(std::string message) { return ActionError::of(ActionErrorKind::Arguments, std::move(message)); }

std::string quoted_name(std::string_view name) { return "`" + std::string(name) + "`"; }

// Accepts either integer form the JSON value may hold; a negative signed value or any non-integer
// gives nullopt, so "minLength": -1 is reported as not a whole number.
std::optional<std::uint64_t> schema_count(const json::Value& v) {
  if (const auto* u = std::get_if<std::uint64_t>(&v.v)) return *u;
  if (const auto* i = std::get_if<std::int64_t>(&v.v); i && *i >= 0) return static_cast<std::uint64_t>(*i);
  return std::nullopt;
}

// Lengths are code points, not bytes: "é" is two bytes but length 1, so it passes maxLength 1.
// Invalid UTF-8 is refused before any keyword is read, keywords are checked in the schema's member
// order, and the first failure returns; an empty schema accepts any valid text.
std::expected<void, ActionError> check_schema(const ActionParameter& p, std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::unexpected(argument_error("argument " + quoted_name(p.name) + " is not valid UTF-8"));
  const std::size_t length = text::count_code_points(text);
  for (const auto& [keyword, value] : p.schema) {
    if (keyword == "type") {
      const auto* s = std::get_if<std::string>(&value.v);
      if (!s || *s != "string") {
        return std::unexpected(argument_error("parameter " + quoted_name(p.name) + " declares a type other than string"));
      }
      continue;
    }
    // Anything besides type, minLength and maxLength fails here, so a misspelt keyword fails every
    // invocation instead of being silently ignored.
    const bool min = keyword == "minLength";
    if (!min && keyword != "maxLength") {
      return std::unexpected(
          argument_error("parameter " + quoted_name(p.name) + " uses the unsupported schema keyword " + quoted_name(keyword)));
    }
    const auto bound = schema_count(value);
    if (!bound) {
      return std::unexpected(
          argument_error("parameter " + quoted_name(p.name) + " has a " + keyword + " that is not a whole number"));
    }
    // Example: minLength 3 with "ab" (length 2) fails as "shorter than 3 characters"; a bound of 1
    // takes the singular "character".
    if (min && length < *bound) {
      return std::unexpected(argument_error("argument " + quoted_name(p.name) + " is shorter than " + std::to_string(*bound) +
                                            (*bound == 1 ? " character" : " characters")));
    }
    if (!min && length > *bound) {
      return std::unexpected(argument_error("argument " + quoted_name(p.name) + " is longer than " + std::to_string(*bound) +
                                            (*bound == 1 ? " character" : " characters")));
    }
  }
  return {};
}

}  // namespace

std::expected<std::string, ActionError> ActionSpec::build_json(const ActionArgs& args) const {
  // Unknown names are caught before any text is copied, in the arguments' own order, and the first
  // one found is reported.
  for (const auto& [name, _] : args.values()) {
    bool declared = false;
    for (const auto& p : parameters) declared = declared || p.name == name;
    if (!declared) return std::unexpected(argument_error("action " + quoted_name(this->name) + " has no parameter " + quoted_name(name)));
  }
  // Sized up front: the text may be a secret, and a growing string leaves copies behind.
  std::size_t capacity = 2;
  // Allows six output bytes per input byte plus 8 per pair for quotes, colon and comma, and 2 for
  // the braces; name "q" with value "ab" reserves 2 + 6 + 12 + 8 = 28.
  for (const auto& [name, value] : args.values()) capacity += name.size() * 6 + value.size() * 6 + 8;
  std::string out;
  out.reserve(capacity);
  out.push_back('{');
  bool first = true;
  for (const auto& p : parameters) {
    const auto given = args.text(p.name);
    // An absent argument is checked as the empty text, so minLength 1 makes a parameter required;
    // absent ones that pass are left out of the object.
    if (auto ok = check_schema(p, given.value_or("")); !ok) {
      // The buffer may already hold earlier arguments' values, so it is wiped before the error
      // leaves.
      secret::wipe(out);
      return std::unexpected(std::move(ok).error());
    }
    if (!given) continue;
    if (!first) out.push_back(',');
    first = false;
    json::append_quoted(out, p.name);
    out.push_back(':');
    json::append_quoted(out, *given);
  }
  out.push_back('}');
  return out;
}

// On a mismatch the action is dropped and the error records the declared type in action_kind, not
// the kind that was found.
std::expected<EncodedAction, ActionError> enforce_operation_type(EncodedAction action, std::string_view declared_type) {
  if (action.kind == declared_type) return action;
  ActionError e = ActionError::of(ActionErrorKind::WrongType,
                                  "the action is of kind " + action.kind + ", not of the declared type " + std::string(declared_type));
  e.action_kind = std::string(declared_type);
  return std::unexpected(std::move(e));
}

// Specs are stored as shared pointers to const, so a binding that copied one keeps it alive after
// the tree changes.
Resource& Resource::with_action(BoundActionSpec action) & {
  actions.push_back(std::make_shared<const BoundActionSpec>(std::move(action)));
  return *this;
}
// Forwards to the lvalue overload and moves the result out, so a temporary like
// Resource(...).with_action(a).with_child(c) can be passed on directly.
Resource&& Resource::with_action(BoundActionSpec action) && { return std::move(with_action(std::move(action))); }

Resource& Resource::with_child(Resource child) & {
  children.push_back(std::move(child));
  return *this;
}
Resource&& Resource::with_child(Resource child) && { return std::move(with_child(std::move(child))); }

std::shared_ptr<const BoundActionSpec> Resource::find_action(std::string_view name) const {
  // Null entries are skipped and the first action with the name wins when names repeat.
  for (const auto& a : actions)
    if (a && a->spec.name == name) return a;
  return nullptr;
}

// Pre-order: the resource itself is tested before its children, and children in vector order; the
// returned pointer points into this tree and follows std::vector's rules once children are added.
const Resource* Resource::find(std::string_view resource_id) const {
  if (id == resource_id) return this;
  for (const auto& c : children)
    if (const Resource* r = c.find(resource_id)) return r;
  return nullptr;
}

}  // namespace vesk_actions
