#pragma once
// The Widget interface: every object on screen implements it. Its 125 operations come from the
// one table in vesk/ui/widget_ops.h, in that order; a widget type overrides only what it needs
// and inherits the defaults, most of which combine the children's answers in child order.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "vesk/layout/types.h"
#include "vesk/ui/access.h"
#include "vesk/ui/context.h"
#include "vesk/ui/event.h"
#include "vesk/ui/geometry.h"
#include "vesk/ui/operation.h"
#include "vesk/ui/widget_ops.h"

namespace vesk_actions {
class Resource;
class SearchProvider;
}  // namespace vesk_actions

namespace vesk_ui {

class Scene;
class Widget;

// A non-owning reference to a callable, for visitors that must not allocate.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
  FunctionRef(F&& f) noexcept  // NOLINT: implicit on purpose, like a function pointer
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, Args... args) -> R {
          return std::invoke(*static_cast<std::remove_reference_t<F>*>(o), std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

using ChildVisitor = FunctionRef<void(const Widget&)>;

// Another interface of the same object, reached through one of the optional views.
class PlatformView {
 public:
  virtual ~PlatformView() = default;
};

// The player behind the player host: its two-state choice (present once set explicitly), its
// counter, and setting the choice.
struct PlayerCounter {
  std::uint64_t value = 0;
  bool flag = false;
  bool operator==(const PlayerCounter&) const = default;
};

class PlayerHostView {
 public:
  virtual ~PlayerHostView() = default;
  virtual std::optional<bool> player_choice() const = 0;
  virtual PlayerCounter player_counter() const = 0;
  virtual void set_player_choice(bool value) = 0;
};

// A reference that carries its type: `any_view` hands one out so the platform can reach a
// widget of a known type.
class AnyRef {
 public:
  AnyRef() = default;
  template <class T>
  static AnyRef of(T& object) {
    AnyRef r;
    r.type_ = &typeid(T);
    r.object_ = std::addressof(object);
    return r;
  }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  template <class T>
  T* get() const noexcept {
    return object_ && *type_ == typeid(T) ? static_cast<T*>(object_) : nullptr;
  }

 private:
  const std::type_info* type_ = nullptr;
  void* object_ = nullptr;
};

// The data an accessibility action carries (the new value of SetValue).
struct ActionData {
  std::optional<std::string> value;
};

// A tooltip hit: the widget's bounds and its text.
struct Tooltip {
  Rect rect;
  std::string text;
  bool operator==(const Tooltip&) const = default;
};

#define VESK_WIDGET_QUAL_CONST const
#define VESK_WIDGET_QUAL_MUT
#define VESK_WIDGET_KIND_DEFAULT
#define VESK_WIDGET_KIND_REQUIRED = 0
#define VESK_WIDGET_DECLARE(pos, name, result, params, qual, kind) \
  virtual result name params VESK_WIDGET_QUAL_##qual VESK_WIDGET_KIND_##kind;

class Widget {
 public:
  virtual ~Widget() = default;
  VESK_WIDGET_OPERATIONS(VESK_WIDGET_DECLARE)
};

#undef VESK_WIDGET_DECLARE

// Positions of the operations, by name.
enum class WidgetOp : std::uint8_t {
#define VESK_WIDGET_ENUM(pos, name, result, params, qual, kind) name = pos,
  VESK_WIDGET_OPERATIONS(VESK_WIDGET_ENUM)
#undef VESK_WIDGET_ENUM
};

inline constexpr std::array kWidgetOperationNames = {
#define VESK_WIDGET_NAME(pos, name, result, params, qual, kind) std::string_view(#name),
    VESK_WIDGET_OPERATIONS(VESK_WIDGET_NAME)
#undef VESK_WIDGET_NAME
};

inline constexpr std::size_t kWidgetOperationCount = kWidgetOperationNames.size();
static_assert(kWidgetOperationCount == 125, "the Widget interface has 125 operations");

namespace detail {
inline constexpr std::array kWidgetOperationPositions = {
#define VESK_WIDGET_POS(pos, name, result, params, qual, kind) pos,
    VESK_WIDGET_OPERATIONS(VESK_WIDGET_POS)
#undef VESK_WIDGET_POS
};
constexpr bool positions_in_order() {
  for (std::size_t i = 0; i < kWidgetOperationPositions.size(); ++i) {
    if (kWidgetOperationPositions[i] != static_cast<int>(i)) return false;
  }
  return true;
}
static_assert(positions_in_order(), "every operation sits at the position its table entry names");
}  // namespace detail

// The key-action address prefix, compared byte for byte.
inline constexpr std::string_view kKeyActionPrefix = "vesk.key-action:";

// Whether `name` is a key-action address: the prefix, a key (any text without ":"; may be
// empty), ":", and a path of unsigned 64-bit decimal numbers separated by "/" (each one
// optional "+" and digits; no empty piece).
bool is_key_action_address(std::string_view name) noexcept;

}  // namespace vesk_ui
