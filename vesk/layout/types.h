#pragma once
// The boundary between widgets and the layout engine: the handle of a layout node, the sizes
// the engine hands a leaf's measure callback, and the computed layout of a node.
// The engine itself (vesk/layout/tree.h) fills these in.

#include <cstdint>
#include <optional>

namespace layout {

// Handle of a node in a layout Tree. The low 32 bits are the node's slot, the high 32 bits the
// tree's generation when the node was made, so a handle kept across `Tree::clear` is refused
// rather than read as some other node.
struct NodeId {
  std::uint64_t value = 0;
  bool operator==(const NodeId&) const = default;
};

template <class T>
struct Size {
  T width{};
  T height{};
  bool operator==(const Size&) const = default;
};

// The four sides of a box.
template <class T>
struct Rect {
  T left{};
  T right{};
  T top{};
  T bottom{};
  bool operator==(const Rect&) const = default;
};

// What the engine already knows of a node's size when it asks a leaf to measure itself.
using KnownSize = Size<std::optional<float>>;

// The space a leaf may fill along one axis.
struct AvailableSpace {
  enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  float value = 0;  // points, when Definite

  static constexpr AvailableSpace definite(float v) { return {Kind::Definite, v}; }
  static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0}; }
  static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0}; }
  constexpr bool is_definite() const { return kind == Kind::Definite; }
  constexpr std::optional<float> as_definite() const {
    return kind == Kind::Definite ? std::optional<float>(value) : std::nullopt;
  }
  bool operator==(const AvailableSpace&) const = default;
};

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};

// The computed layout of one node: location of its border box relative to its parent's
// border box, border-box size, and the size of its content (for scrolling): the extent of its
// children's boxes plus its own end padding and border, never less than its own size.
struct Layout {
  Point location;
  Size<float> size;
  Size<float> content_size;
  bool operator==(const Layout&) const = default;
};

class Tree;

}  // namespace layout
