/*
 * Holds the value types of the view model: points, sizes, rectangles, affine transforms and RGBA
 * colours, all doubles with memberwise equality. Rect keeps its origin and size as given, even
 * negative ones, and its min and max accessors normalise them. AffineTransform maps points as in
 * its formula comment, and concat composes so that this transform applies first.
 */
#pragma once

// Plain geometry and colour values of the view model, in points.

#include <cmath>

namespace flumora::ui {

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

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  Rect(Point o, Size s) : origin(o), size(s) {}

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  // Normalises negative sizes: origin x 10 with width -4 gives minX 6 and maxX 10.
  double minX() const { return std::fmin(origin.x, origin.x + size.width); }
  double minY() const { return std::fmin(origin.y, origin.y + size.height); }
  double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
  double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
  // There is no normalising here, but the midpoint is the same either way: 10 + -4/2 = 8.
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  // The rect is half-open. A point on the max edge lies outside, so two rects sharing an edge
  // never both contain a point on it.
  bool contains(Point p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
  }
  // Grows the rectangle by -dx on the left and right and -dy at the top and bottom.
  Rect insetBy(double dx, double dy) const {
    // Example: (0,0,100,40).insetBy(5, -4) gives (5,-4,90,48).
    return Rect(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy);
  }
  Rect offsetBy(double dx, double dy) const {
    return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
  }
  bool operator==(const Rect&) const = default;
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }
  static AffineTransform rotation(double radians) {
    double s = std::sin(radians), k = std::cos(radians);
    // Maps (1,0) to (cos, sin) and (0,1) to (-sin, cos).
    return {k, s, -s, k, 0, 0};
  }
  static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }

  bool isIdentity() const { return *this == AffineTransform{}; }
  // This transform followed by `t`.
  AffineTransform concat(const AffineTransform& t) const {
    // The matrix product of this transform then t. Example: translation(10,0).concat(scale(2,2))
    // maps (1,0) to (22,0).
    return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
            c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
  }
  // Prepends: the scale or rotation applies to a point before this transform does.
  AffineTransform scaledBy(double sx, double sy) const { return scale(sx, sy).concat(*this); }
  AffineTransform rotatedBy(double radians) const { return rotation(radians).concat(*this); }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  bool operator==(const AffineTransform&) const = default;
};

struct Color {
  // A default Color has alpha 0, the same as clear().
  double red = 0, green = 0, blue = 0, alpha = 0;

  static Color clear() { return {0, 0, 0, 0}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color white() { return {1, 1, 1, 1}; }
  // gray(0.45) gives (0.45, 0.45, 0.45, 1).
  static Color gray(double white, double alpha = 1) { return {white, white, white, alpha}; }
  bool operator==(const Color&) const = default;
};

}  // namespace flumora::ui
