#pragma once
// Points, sizes and rectangles in screen points.

namespace kelvo::platform {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

// Margins inside a rectangle's edges.
struct Insets {
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;
  bool operator==(const Insets&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool contains(double px, double py) const { return x <= px && px < maxX() && y <= py && py < maxY(); }
  bool operator==(const Rect&) const = default;
};

}  // namespace kelvo::platform
