// Plane geometry values: TGLongPoint, TGDoublePoint and TGLongRect.
//
// Integer coordinate arithmetic goes through Add/Sub/Mul below, which wrap
// around in 32 bits: the results for coordinates near the limits are not
// meaningful, but they never overflow a signed integer.
#include "baseutil/geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Unsigned addition is defined to wrap modulo 2^32, whereas signed overflow is undefined
// behaviour, so the operands are converted first and the result converted back. INT32_MAX + 1 thus
// becomes INT32_MIN.
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t Mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

// Half away from zero.
int32_t Round(double v) { return static_cast<int32_t>(v >= 0 ? v + 0.5 : v - 0.5); }

// INT32_MIN has no positive counterpart in 32 bits: Sub(0, v) wraps and returns it unchanged, so
// the result can be negative for that one input.
int32_t Abs(int32_t v) { return v < 0 ? Sub(0, v) : v; }

// Zero maps to -1, so SetDirX() and SetDirY() rule out d = 0 before calling this.
int Sign(int d) { return d > 0 ? 1 : -1; }

// x² + y² without overflow: each square is below 2^62, so their sum fits an
// unsigned 64-bit value.
uint64_t SquaredLength(const TGLongPoint& p) {
  // The squares are converted to unsigned before the addition, not after: with both coordinates at
  // -2^31 the sum is 2^63, one more than int64_t can hold.
  return static_cast<uint64_t>(static_cast<int64_t>(p.x) * p.x) + static_cast<uint64_t>(static_cast<int64_t>(p.y) * p.y);
}

}  // namespace

// --- TGLongPoint -----------------------------------------------------------

TGLongPoint& TGLongPoint::Offset(int32_t dx, int32_t dy) {
  x = Add(x, dx);
  y = Add(y, dy);
  return *this;
}

TGLongPoint TGLongPoint::OffsetBy(int32_t dx, int32_t dy) const { return TGLongPoint(Add(x, dx), Add(y, dy)); }

TGLongPoint TGLongPoint::operator-() const { return TGLongPoint(Sub(0, x), Sub(0, y)); }

// Offset() takes its arguments by value, so p += p doubles both coordinates correctly.
TGLongPoint& TGLongPoint::operator+=(const TGLongPoint& p) { return Offset(p.x, p.y); }

TGLongPoint& TGLongPoint::operator-=(const TGLongPoint& p) {
  x = Sub(x, p.x);
  y = Sub(y, p.y);
  return *this;
}

TGLongPoint& TGLongPoint::operator*=(const TGLongPoint& p) {
  x = Mul(x, p.x);
  y = Mul(y, p.y);
  return *this;
}

TGLongPoint& TGLongPoint::operator/=(const TGLongPoint& p) {
  x /= p.x;
  y /= p.y;
  return *this;
}

TGLongPoint TGLongPoint::operator+(const TGLongPoint& p) const { return TGLongPoint(*this) += p; }
TGLongPoint TGLongPoint::operator-(const TGLongPoint& p) const { return TGLongPoint(*this) -= p; }
TGLongPoint TGLongPoint::operator*(const TGLongPoint& p) const { return TGLongPoint(*this) *= p; }
TGLongPoint TGLongPoint::operator/(const TGLongPoint& p) const { return TGLongPoint(*this) /= p; }

TGLongPoint& TGLongPoint::Scale(double sx, double sy) {
  // The product is formed in double, which holds every int32_t exactly, then rounded: 7 * 0.5 =
  // 3.5 gives 4 and -7 * 0.5 gives -4. The result has to fit in int32_t, because Round() ends in a
  // plain cast.
  x = Round(x * sx);
  y = Round(y * sy);
  return *this;
}

// Formed in 64 bits: a wider sum than the 32-bit one, so large vectors keep
// a meaningful length.
double TGLongPoint::Mag2() const { return static_cast<double>(SquaredLength(*this)); }

double TGLongPoint::Mag() const { return std::sqrt(Mag2()); }

// --- TGDoublePoint ---------------------------------------------------------

TGDoublePoint& TGDoublePoint::Offset(double dx, double dy) {
  x += dx;
  y += dy;
  return *this;
}

TGDoublePoint TGDoublePoint::OffsetBy(double dx, double dy) const { return TGDoublePoint(x + dx, y + dy); }

TGDoublePoint TGDoublePoint::operator-() const { return TGDoublePoint(-x, -y); }

TGDoublePoint& TGDoublePoint::operator+=(const TGDoublePoint& p) { return Offset(p.x, p.y); }

TGDoublePoint& TGDoublePoint::operator-=(const TGDoublePoint& p) {
  x -= p.x;
  y -= p.y;
  return *this;
}

TGDoublePoint& TGDoublePoint::operator*=(const TGDoublePoint& p) {
  x *= p.x;
  y *= p.y;
  return *this;
}

TGDoublePoint& TGDoublePoint::operator/=(const TGDoublePoint& p) {
  x /= p.x;
  y /= p.y;
  return *this;
}

TGDoublePoint TGDoublePoint::operator+(const TGDoublePoint& p) const { return TGDoublePoint(*this) += p; }
TGDoublePoint TGDoublePoint::operator-(const TGDoublePoint& p) const { return TGDoublePoint(*this) -= p; }
TGDoublePoint TGDoublePoint::operator*(const TGDoublePoint& p) const { return TGDoublePoint(*this) *= p; }
TGDoublePoint TGDoublePoint::operator/(const TGDoublePoint& p) const { return TGDoublePoint(*this) /= p; }

TGDoublePoint& TGDoublePoint::Scale(double sx, double sy) {
  x *= sx;
  y *= sy;
  return *this;
}

double TGDoublePoint::Mag2() const { return x * x + y * y; }
double TGDoublePoint::Mag() const { return std::sqrt(Mag2()); }

// --- TGLongRect: measures --------------------------------------------------

int32_t TGLongRect::Width() const { return Abs(Sub(B.x, A.x)); }
int32_t TGLongRect::Height() const { return Abs(Sub(B.y, A.y)); }
int32_t TGLongRect::Area() const { return Mul(Width(), Height()); }
// Converting the height first makes this a floating division, so a height of 4 over a width of 3
// gives 1.333 rather than 1.
double TGLongRect::AspectRatio() const { return static_cast<double>(Height()) / Width(); }

// A diagonal can reach about 3.04e9, beyond int32_t. Going through int64_t keeps the conversion
// from double defined; the narrowing afterwards wraps.
int32_t TGLongRect::DiagLen() const { return static_cast<int32_t>(static_cast<int64_t>((A - B).Mag())); }
// Keeps the low 32 bits of the sum, so the value is exact while it stays below 2^31. A 50000 by 0
// rectangle has 2500000000, which comes out as -1794967296.
int32_t TGLongRect::DiagLen2() const { return static_cast<int32_t>(static_cast<uint32_t>(SquaredLength(A - B))); }

void TGLongRect::SetDirX(int d) {
  // Swapping one coordinate pair changes which corners A and B name but not the area covered. An
  // axis of zero extent reports direction 1 and keeps it even for a negative d, since the swapped
  // values are equal.
  if (d != 0 && Sign(d) != DirX()) std::swap(A.x, B.x);
}

void TGLongRect::SetDirY(int d) {
  if (d != 0 && Sign(d) != DirY()) std::swap(A.y, B.y);
}

// --- TGLongRect: sides and corners -----------------------------------------

void TGLongRect::SetSide(int32_t v, TGRectSide side) {
  // Writes one coordinate and does not reorder the corners, so a left side set beyond the right
  // one reverses the axis. Combined values such as TGSideLeft | TGSideTop match no case.
  switch (side) {
    case TGSideLeft: A.x = v; break;
    case TGSideRight: B.x = v; break;
    case TGSideTop: A.y = v; break;
    case TGSideBottom: B.y = v; break;
    default: break;
  }
}

void TGLongRect::AddToSide(int32_t v, TGRectSide side) {
  switch (side) {
    case TGSideLeft: A.x = Add(A.x, v); break;
    case TGSideRight: B.x = Add(B.x, v); break;
    case TGSideTop: A.y = Add(A.y, v); break;
    case TGSideBottom: B.y = Add(B.y, v); break;
    default: break;
  }
}

void TGLongRect::AddToCorner(const TGLongPoint& p, TGRectCorner corner) {
  switch (corner) {
    case TGCornerTopLeft: A += p; break;
    case TGCornerTopRight:
      A.y = Add(A.y, p.y);
      B.x = Add(B.x, p.x);
      break;
    case TGCornerBottomLeft:
      A.x = Add(A.x, p.x);
      B.y = Add(B.y, p.y);
      break;
    case TGCornerBottomRight: B += p; break;
    default: break;
  }
}

TGLongRect& TGLongRect::Normalize() {
  // The axes are swapped independently, so A and B can both become corners they were not before:
  // (10, 0, 0, 5) turns into (0, 0, 10, 5).
  if (A.x > B.x) std::swap(A.x, B.x);
  if (A.y > B.y) std::swap(A.y, B.y);
  return *this;
}

TGLongRect TGLongRect::Normalized() const { return TGLongRect(*this).Normalize(); }

TGLongPoint TGLongRect::Center() const {
  // Dividing by 2.0 keeps the half for Round(): sides 0 and 5 give 2.5 and then 3, where integer
  // division would give 2. The sum wraps in 32 bits before it is halved.
  return TGLongPoint(Round(Add(A.x, B.x) / 2.0), Round(Add(A.y, B.y) / 2.0));
}

TGLongPoint TGLongRect::Corner(TGRectCorner corner) const {
  switch (corner) {
    case TGCornerCenter: return Center();
    case TGCornerTopLeft: return A;
    case TGCornerTopRight: return TGLongPoint(B.x, A.y);
    case TGCornerBottomLeft: return TGLongPoint(A.x, B.y);
    case TGCornerBottomRight: return B;
    default: return TGLongPoint();
  }
}

// --- TGLongRect: moving ----------------------------------------------------

void TGLongRect::Move(const TGLongPoint& p) {
  A += p;
  B += p;
}

void TGLongRect::Move(int32_t dx, int32_t dy) { Move(TGLongPoint(dx, dy)); }

TGLongRect& TGLongRect::operator+=(const TGLongPoint& p) {
  Move(p);
  return *this;
}

// The offset is a temporary computed before Move() changes anything, so p may refer to one of this
// rectangle's own corners. The other MoveTo functions that take a point work the same way.
void TGLongRect::MoveToA(const TGLongPoint& p) { Move(p - A); }
void TGLongRect::MoveToB(const TGLongPoint& p) { Move(p - B); }
void TGLongRect::MoveToCenter(const TGLongPoint& p) { Move(p - Center()); }
void TGLongRect::MoveToCenter(const TGLongRect& r) { Move(r.Center() - Center()); }
void TGLongRect::MoveToCorner(const TGLongPoint& p, TGRectCorner corner) { Move(p - Corner(corner)); }
void TGLongRect::MoveToCorner(const TGLongRect& r, TGRectCorner corner) { Move(r.Corner(corner) - Corner(corner)); }

// Shifts both corners by the distance from the named side to v, so the size is kept; SetSide()
// moves the one side and changes the size.
void TGLongRect::MoveToSide(int32_t v, TGRectSide side) {
  switch (side) {
    case TGSideLeft: Move(Sub(v, A.x), 0); break;
    case TGSideRight: Move(Sub(v, B.x), 0); break;
    case TGSideTop: Move(0, Sub(v, A.y)); break;
    case TGSideBottom: Move(0, Sub(v, B.y)); break;
    default: break;
  }
}

void TGLongRect::MoveIntoRect(const TGLongRect& r) {
  if (r.Contains(*this)) return;
  // Pull B back inside r.B, then push A inside r.A: when the rectangle is
  // larger than r, the second step wins and A lands on r.A.
  TGLongPoint d = r.B - B;
  // Clamping to zero or less allows a shift toward smaller coordinates and nothing else. For (-10,
  // 0, 200, 10) and a target of (0, 0, 100, 100), d is (-100, 90), clamped to (-100, 0), which
  // gives (-110, 0, 100, 10).
  d.SetXY(std::min(d.x, 0), std::min(d.y, 0));
  if (d != TGLongPoint()) Move(d);
  // Has to be computed after the first move, because it measures from the shifted A. Continuing
  // the example, d is (110, 0) and the result is (0, 0, 210, 10).
  d = r.A - A;
  d.SetXY(std::max(d.x, 0), std::max(d.y, 0));
  if (d != TGLongPoint()) Move(d);
}

// --- TGLongRect: growing and testing ---------------------------------------

void TGLongRect::Expand(int32_t dx, int32_t dy) {
  // Negative amounts shrink the rectangle, and nothing stops the corners from crossing: Expand(-6,
  // 0) on sides 0 and 10 leaves A.x = 6 and B.x = 4.
  A.Offset(Sub(0, dx), Sub(0, dy));
  B.Offset(dx, dy);
}

void TGLongRect::Expand(const TGLongPoint& p) { Expand(p.x, p.y); }

void TGLongRect::Include(const TGLongPoint& p) {
  if (IsNull()) {
    A = B = p;
    return;
  }
  // The else branch relies on A.x <= B.x, where a point can lie beyond at most one of the two
  // sides. The y axis below works alike.
  if (p.x < A.x)
    A.x = p.x;
  else if (p.x > B.x)
    B.x = p.x;
  if (p.y < A.y)
    A.y = p.y;
  else if (p.y > B.y)
    B.y = p.y;
}

void TGLongRect::Include(const TGLongRect& r) {
  Include(r.A);
  Include(r.B);
}

int TGLongRect::WhatSide(const TGLongPoint& p) const {
  int side = TGSideCenter;
  // At most one horizontal and one vertical bit get set, so a point diagonally outside yields the
  // value of the nearest corner: left and above is 1 | 4 = 5, TGCornerTopLeft.
  if (p.x < A.x)
    side |= TGSideLeft;
  else if (p.x > B.x)
    side |= TGSideRight;
  if (p.y < A.y)
    side |= TGSideTop;
  else if (p.y > B.y)
    side |= TGSideBottom;
  return side;
}

bool TGLongRect::Overlaps(const TGLongPoint& p1, const TGLongPoint& p2) const {
  // Rejects when both points lie strictly beyond the same side. That makes the order of p1 and p2
  // irrelevant, while this rectangle still has to be normalised.
  if (p1.x < A.x && p2.x < A.x) return false;
  if (p1.x > B.x && p2.x > B.x) return false;
  if (p1.y > B.y && p2.y > B.y) return false;
  if (p1.y < A.y && p2.y < A.y) return false;
  return true;
}

void TGLongRect::ClipTo(const TGLongRect& r) {
  // Disjoint rectangles leave A beyond B on some axis, which callers can test for;
  // IntersectionOf() does that test itself.
  A.SetXY(std::max(A.x, r.A.x), std::max(A.y, r.A.y));
  B.SetXY(std::min(B.x, r.B.x), std::min(B.y, r.B.y));
}

void TGLongRect::UnionOf(const TGLongRect& r, TGLongRect& out) const {
  // Working on copies leaves both operands unread once out is written, so out may be this
  // rectangle or r.
  TGLongRect a = Normalized();
  TGLongRect b = r.Normalized();
  out.SetBounds(std::min(a.A.x, b.A.x), std::min(a.A.y, b.A.y), std::max(a.B.x, b.B.x), std::max(a.B.y, b.B.y));
}

bool TGLongRect::IntersectionOf(const TGLongRect& r, TGLongRect& out) const {
  TGLongRect a = Normalized();
  TGLongRect b = r.Normalized();
  // Once the normalised copies overlap, the larger of the low sides cannot exceed the smaller of
  // the high sides, so the bounds set below are normalised too.
  if (!a.Overlaps(b)) {
    out.SetNull();
    return false;
  }
  out.SetBounds(std::max(a.A.x, b.A.x), std::max(a.A.y, b.A.y), std::min(a.B.x, b.B.x), std::min(a.B.y, b.B.y));
  return true;
}

// --- TGLongRect: resizing --------------------------------------------------

namespace {

// One axis of SetWidth/SetHeight: lo is A's coordinate, hi B's, centre the
// rectangle's centre on that axis; keepLo/keepHi name the sides that stay.
void SetExtent(int32_t& lo, int32_t& hi, int32_t centre, int32_t w, TGRectSide side, TGRectSide keepLo,
               TGRectSide keepHi) {
  // Besides saving work, this keeps a centred resize to the same size from drifting: sides 0 and 5
  // have the rounded centre 3, and 3 - 2.5 would round to 1 and shift the rectangle.
  if (Sub(hi, lo) == w) return;
  const int32_t d = hi < lo ? -1 : 1;
  if (side == TGSideCenter) {
    // hi is derived from the already rounded lo, so the extent is exactly w. Sides 0 and 10 with w
    // = 5 give Round(2.5) = 3 and then 8; reversed sides 10 and 0 with w = 4 give 5 + 2 = 7 and
    // then 3.
    lo = Round(centre - d * 0.5 * w);
    hi = Add(lo, Mul(d, w));
  } else if (side == keepLo) {
    hi = Add(lo, Mul(d, w));
  } else if (side == keepHi) {
    lo = Sub(hi, Mul(d, w));
  }
}

}  // namespace

void TGLongRect::SetWidth(int32_t w, TGRectSide side) {
  // The centre is passed by value, so it is fixed before A.x changes. For other sides SetExtent()
  // does not read it, and 0 merely fills the argument.
  SetExtent(A.x, B.x, side == TGSideCenter ? Center().x : 0, w, side, TGSideLeft, TGSideRight);
}

void TGLongRect::SetHeight(int32_t h, TGRectSide side) {
  SetExtent(A.y, B.y, side == TGSideCenter ? Center().y : 0, h, side, TGSideTop, TGSideBottom);
}

void TGLongRect::SetWidthHeight(int32_t w, int32_t h, TGRectCorner corner) {
  // Masking splits the corner into one side per axis: 10 keeps the right side (2) here and the
  // bottom (8) below. A missing bit leaves 0, which resizes that axis about its centre.
  SetWidth(w, (corner & TGSideLeft) ? TGSideLeft : (corner & TGSideRight));
  SetHeight(h, (corner & TGSideTop) ? TGSideTop : (corner & TGSideBottom));
}

void TGLongRect::InflateWidth(double f, TGRectSide side) { SetWidth(Round(Width() * f), side); }
void TGLongRect::InflateHeight(double f, TGRectSide side) { SetHeight(Round(Height() * f), side); }

void TGLongRect::Inflate(double fx, double fy, TGRectCorner corner) {
  SetWidthHeight(Round(Width() * fx), Round(Height() * fy), corner);
}

void TGLongRect::SetAspectRatio(double ratio) {
  // The longer axis is the reference and stays as it is; with equal sides the width is the one
  // adjusted. The ratio must not be zero, as the width branch divides by it.
  if (Width() > Height())
    SetHeight(Round(Width() * ratio), TGSideCenter);
  else
    SetWidth(Round(Height() / ratio), TGSideCenter);
}

void TGLongRect::InflateInto(const TGLongRect& r, TGRectCorner corner) {
  // When r is relatively as tall or taller, its width is the limit, otherwise its height. A 10 by
  // 5 rectangle in 100 by 100 compares 1 >= 0.5, scales by 10 and becomes 100 by 50.
  if (r.AspectRatio() >= AspectRatio()) {
    // The factor must be taken before SetWidth(), after which Width() no longer gives the original
    // size.
    const double f = static_cast<double>(r.Width()) / Width();
    SetWidth(r.Width(), TGSideCenter);
    SetHeight(Round(Height() * f), TGSideCenter);
  } else {
    const double f = static_cast<double>(r.Height()) / Height();
    SetHeight(r.Height(), TGSideCenter);
    SetWidth(Round(Width() * f), TGSideCenter);
  }
  // The centred resizes above settle the size; the final position comes from this move alone.
  MoveToCorner(r, corner);
}
