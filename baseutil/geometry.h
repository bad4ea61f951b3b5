// Plane geometry values: an integer point, a floating point and an integer
// rectangle given by two corners.
//
// All three are plain values (no heap, no virtual operations, copied by
// value).  Integer coordinates are signed 32-bit; sums and differences of
// coordinates wrap around in 32 bits rather than overflow, so that extreme
// values give defined (if meaningless) results.
//
// Rounding: wherever a floating result becomes a coordinate it is rounded
// half away from zero (2.5 -> 3, -2.5 -> -3).  The few conversions that are
// said to truncate (DiagLen, DiagLen2) cut toward zero.
//
// A TGLongRect is the corner A followed by the corner B.  Left() is A.x,
// Top() is A.y, Right() is B.x and Bottom() is B.y.  It need not be
// normalised: B may lie left of or above A, and each axis keeps a direction
// (DirX()/DirY(): -1 when B is below A on that axis, else 1) that the
// resizing operations preserve.  A rectangle holds its boundary.  The
// comparisons (WhatSide, Contains, Overlaps), Expand and Include take A as the
// low and B as the high corner, so they want a normalised rectangle; UnionOf
// and IntersectionOf normalise copies themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "baseutil/export.h"

// Sides of a rectangle; WhatSide answers an OR of them, 0 meaning inside.
using TGRectSide = int;
constexpr TGRectSide TGSideCenter = 0;
constexpr TGRectSide TGSideLeft = 1;    // A.x
constexpr TGRectSide TGSideRight = 2;   // B.x
constexpr TGRectSide TGSideTop = 4;     // A.y
constexpr TGRectSide TGSideBottom = 8;  // B.y

// Corners: the OR of one horizontal and one vertical side.
using TGRectCorner = int;
constexpr TGRectCorner TGCornerCenter = 0;
constexpr TGRectCorner TGCornerTopLeft = TGSideLeft | TGSideTop;          // 5: (A.x, A.y)
constexpr TGRectCorner TGCornerTopRight = TGSideRight | TGSideTop;        // 6: (B.x, A.y)
constexpr TGRectCorner TGCornerBottomLeft = TGSideLeft | TGSideBottom;    // 9: (A.x, B.y)
constexpr TGRectCorner TGCornerBottomRight = TGSideRight | TGSideBottom;  // 10: (B.x, B.y)

// Integer point.  Division truncates toward zero; a zero divisor component
// is not allowed.
class MAPGRID_API TGLongPoint {
 public:
  int32_t x = 0;
  int32_t y = 0;

  TGLongPoint() = default;
  TGLongPoint(int32_t px, int32_t py) : x(px), y(py) {}

  bool operator==(const TGLongPoint& p) const { return x == p.x && y == p.y; }
  bool operator!=(const TGLongPoint& p) const { return !(*this == p); }

  void SetXY(int32_t px, int32_t py) {
    x = px;
    y = py;
  }
  // Adds (dx, dy) in place; returns the point itself.
  TGLongPoint& Offset(int32_t dx, int32_t dy);
  // (x + dx, y + dy) as a new point.
  TGLongPoint OffsetBy(int32_t dx, int32_t dy) const;
  TGLongPoint operator-() const;

  // Componentwise, in place; each returns the point itself.
  TGLongPoint& operator+=(const TGLongPoint& p);
  TGLongPoint& operator-=(const TGLongPoint& p);
  TGLongPoint& operator*=(const TGLongPoint& p);
  TGLongPoint& operator/=(const TGLongPoint& p);
  // Componentwise, as a new point.
  TGLongPoint operator+(const TGLongPoint& p) const;
  TGLongPoint operator-(const TGLongPoint& p) const;
  TGLongPoint operator*(const TGLongPoint& p) const;
  TGLongPoint operator/(const TGLongPoint& p) const;

  // In place: (round(x * sx), round(y * sy)); returns the point itself.
  TGLongPoint& Scale(double sx, double sy);
  // x² + y² (formed in integers, then converted) and its square root.
  double Mag2() const;
  double Mag() const;
};

// Floating point; the same operations as TGLongPoint, without rounding.
class MAPGRID_API TGDoublePoint {
 public:
  double x = 0.0;
  double y = 0.0;

  TGDoublePoint() = default;
  TGDoublePoint(double px, double py) : x(px), y(py) {}
  TGDoublePoint(const TGLongPoint& p) : x(p.x), y(p.y) {}  // NOLINT: converts on purpose

  bool operator==(const TGDoublePoint& p) const { return x == p.x && y == p.y; }
  bool operator!=(const TGDoublePoint& p) const { return !(*this == p); }

  void SetXY(double px, double py) {
    x = px;
    y = py;
  }
  TGDoublePoint& Offset(double dx, double dy);
  TGDoublePoint OffsetBy(double dx, double dy) const;
  TGDoublePoint operator-() const;

  TGDoublePoint& operator+=(const TGDoublePoint& p);
  TGDoublePoint& operator-=(const TGDoublePoint& p);
  TGDoublePoint& operator*=(const TGDoublePoint& p);
  TGDoublePoint& operator/=(const TGDoublePoint& p);
  TGDoublePoint operator+(const TGDoublePoint& p) const;
  TGDoublePoint operator-(const TGDoublePoint& p) const;
  TGDoublePoint operator*(const TGDoublePoint& p) const;
  TGDoublePoint operator/(const TGDoublePoint& p) const;

  // In place: (x * sx, y * sy); returns the point itself.
  TGDoublePoint& Scale(double sx, double sy);
  double Mag2() const;
  double Mag() const;
};

// Integer rectangle of two corners; see the top of this file for its rules.
// The all-zero rectangle is the null rectangle.
class MAPGRID_API TGLongRect {
 public:
  TGLongPoint A;
  TGLongPoint B;

  TGLongRect() = default;  // the null rectangle
  // A = (left, top), B = (right, bottom).
  TGLongRect(int32_t left, int32_t top, int32_t right, int32_t bottom) : A(left, top), B(right, bottom) {}
  TGLongRect(const TGLongPoint& a, const TGLongPoint& b) : A(a), B(b) {}

  bool operator==(const TGLongRect& r) const { return A == r.A && B == r.B; }
  bool operator!=(const TGLongRect& r) const { return !(*this == r); }

  // The address of A; A and B form an array of two points.
  operator TGLongPoint*() { return &A; }
  operator const TGLongPoint*() const { return &A; }

  int32_t Left() const { return A.x; }
  int32_t Top() const { return A.y; }
  int32_t Right() const { return B.x; }
  int32_t Bottom() const { return B.y; }

  // |B.x - A.x| and |B.y - A.y|.
  int32_t Width() const;
  int32_t Height() const;
  // Width() * Height(), meaningful while the product fits in 32 bits.
  int32_t Area() const;
  // Height() / Width(); not meaningful for a zero width.
  double AspectRatio() const;
  // Length and squared length of A - B, truncated toward zero.
  int32_t DiagLen() const;
  int32_t DiagLen2() const;

  // -1 when B.x < A.x (B.y < A.y), else 1.
  int DirX() const { return B.x < A.x ? -1 : 1; }
  int DirY() const { return B.y < A.y ? -1 : 1; }
  // d = 0 does nothing; otherwise the axis is flipped (A and B swap that
  // coordinate) when the sign of d differs from its direction.
  void SetDirX(int d);
  void SetDirY(int d);

  // All four coordinates 0.
  bool IsNull() const { return A.x == 0 && A.y == 0 && B.x == 0 && B.y == 0; }
  // Zero width or zero height.
  bool IsEmpty() const { return A.x == B.x || A.y == B.y; }
  void SetNull() { A = B = TGLongPoint(); }

  void SetBounds(const TGLongPoint& a, const TGLongPoint& b) {
    A = a;
    B = b;
  }
  void SetBounds(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    A.SetXY(left, top);
    B.SetXY(right, bottom);
  }
  void SetPtA(const TGLongPoint& p) { A = p; }
  void SetPtB(const TGLongPoint& p) { B = p; }

  // Sets (adds v to) the named side: 1 A.x, 2 B.x, 4 A.y, 8 B.y; any other
  // side does nothing.
  void SetSide(int32_t v, TGRectSide side);
  void AddToSide(int32_t v, TGRectSide side);
  // Adds p to the named corner's coordinates (5: A; 6: B.x and A.y; 9: A.x
  // and B.y; 10: B); any other corner does nothing.
  void AddToCorner(const TGLongPoint& p, TGRectCorner corner);

  // Swaps coordinates so that A.x <= B.x and A.y <= B.y; returns the
  // rectangle itself.
  TGLongRect& Normalize();
  // A normalised copy.
  TGLongRect Normalized() const;

  // Adds the offset to both corners.
  void Move(const TGLongPoint& p);
  void Move(int32_t dx, int32_t dy);
  TGLongRect& operator+=(const TGLongPoint& p);
  // Moves so that A (B) lands on p.
  void MoveToA(const TGLongPoint& p);
  void MoveToB(const TGLongPoint& p);
  // Moves so that the centre lands on p, or on r's centre.
  void MoveToCenter(const TGLongPoint& p);
  void MoveToCenter(const TGLongRect& r);
  // Moves so that Corner(corner) lands on p, or on r.Corner(corner).
  void MoveToCorner(const TGLongPoint& p, TGRectCorner corner);
  void MoveToCorner(const TGLongRect& r, TGRectCorner corner);
  // Moves along one axis so that the named side lands on v; any other side
  // does not move.
  void MoveToSide(int32_t v, TGRectSide side);

  // (round((A.x + B.x) / 2.0), round((A.y + B.y) / 2.0)).
  TGLongPoint Center() const;
  // 0: Center(); 5, 6, 9, 10: that corner; any other value: (0, 0).
  TGLongPoint Corner(TGRectCorner corner) const;

  // A -= (dx, dy), B += (dx, dy).
  void Expand(int32_t dx, int32_t dy);
  void Expand(const TGLongPoint& p);

  // Grows the rectangle to hold p.  The null rectangle holds no point yet:
  // it becomes (p, p).
  void Include(const TGLongPoint& p);
  // Include(r.A), then Include(r.B).
  void Include(const TGLongRect& r);

  // Where p lies: 1 left of A.x, else 2 right of B.x; OR 4 above A.y, else
  // 8 below B.y; 0 inside (edges included).
  int WhatSide(const TGLongPoint& p) const;
  bool Contains(const TGLongPoint& p) const { return WhatSide(p) == 0; }
  // Both corners of r inside.
  bool Contains(const TGLongRect& r) const { return Contains(r.A) && Contains(r.B); }
  // Whether r (the rectangle spanned by p1 and p2) meets this one; touching
  // edges count.
  bool Overlaps(const TGLongRect& r) const { return Overlaps(r.A, r.B); }
  bool Overlaps(const TGLongPoint& p1, const TGLongPoint& p2) const;

  // A = max(A, r.A), B = min(B, r.B) componentwise, neither normalised nor
  // tested for emptiness.
  void ClipTo(const TGLongRect& r);
  // out = the normalised bounds of both (a null operand counts as the
  // origin, it is not skipped).
  void UnionOf(const TGLongRect& r, TGLongRect& out) const;
  // out = the common part of normalised copies and true; the null rectangle
  // and false when they do not overlap.  Rectangles that only touch give a
  // zero-width or zero-height result and true.
  bool IntersectionOf(const TGLongRect& r, TGLongRect& out) const;

  // Sets the signed width (height) keeping the axis direction: side 0 about
  // the centre, 1 (4) keeping A, 2 (8) keeping B; any other side does
  // nothing.
  void SetWidth(int32_t w, TGRectSide side);
  void SetHeight(int32_t h, TGRectSide side);
  // Both, keeping the corner's sides in place (the centre for 0).
  void SetWidthHeight(int32_t w, int32_t h, TGRectCorner corner);
  // SetWidth(round(Width() * f), side), SetHeight alike, and both together.
  void InflateWidth(double f, TGRectSide side);
  void InflateHeight(double f, TGRectSide side);
  void Inflate(double fx, double fy, TGRectCorner corner);
  // Resizes the shorter axis about the centre so that Height() / Width()
  // becomes ratio.
  void SetAspectRatio(double ratio);
  // Scales to the largest size of the same aspect ratio that fits r, then
  // puts the corner (the centre for 0) on the same corner of r.
  void InflateInto(const TGLongRect& r, TGRectCorner corner);
  // Shifts by the least amount that brings the rectangle inside r; when it
  // is larger than r, its A lands on r.A.
  void MoveIntoRect(const TGLongRect& r);
};

static_assert(sizeof(TGLongPoint) == 8, "a point is two 32-bit coordinates");
static_assert(sizeof(TGLongRect) == 16 && offsetof(TGLongRect, B) == sizeof(TGLongPoint),
              "a rectangle is the array of its two corners");
