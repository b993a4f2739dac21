#pragma once

#include <cmath>

namespace planets {

// Three doubles: a point, a unit direction or a linear RGB colour. In the
// renderer's world frame x points right, y up and +z towards the viewer;
// lengths are in planet radii.
struct V {
  double x = 0;
  double y = 0;
  double z = 0;
};

constexpr V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr V operator-(V a) { return {-a.x, -a.y, -a.z}; }
constexpr V operator*(V a, double s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr V operator*(double s, V a) { return {a.x * s, a.y * s, a.z * s}; }
constexpr V operator/(V a, double s) { return {a.x / s, a.y / s, a.z / s}; }
// Component-wise product, for colours.
constexpr V operator*(V a, V b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
constexpr V& operator+=(V& a, V b) { return a = a + b; }
constexpr V& operator-=(V& a, V b) { return a = a - b; }
constexpr V& operator*=(V& a, double s) { return a = a * s; }
constexpr V& operator*=(V& a, V b) { return a = a * b; }
constexpr bool operator==(V a, V b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A colour setting (three adjacent doubles r, g, b) as a vector.
constexpr V fromRgb(const double (&rgb)[3]) { return {rgb[0], rgb[1], rgb[2]}; }

constexpr double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr V cross(V a, V b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(V a) { return std::sqrt(dot(a, a)); }
// The zero vector stays zero rather than turning into NaNs.
inline V normalize(V a) {
  const double l = length(a);
  return l > 0 ? a / l : a;
}

}  // namespace planets
