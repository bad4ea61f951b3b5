/*
 * Checks the point and rectangle values against results worked out by hand, with most weight on
 * the cases where a small change would go unnoticed: halves that round away from zero, reversed
 * axes, touching edges and side values that name no side. Each test builds its own values, so the
 * tests can run in any order. Within a test, however, several rectangles are carried from one call
 * to the next, and each expected value there depends on the steps before it.
 */
#include "baseutil/geometry.h"

#include <gtest/gtest.h>

#include <ostream>

// Printers, so that a failed comparison shows the coordinates.
std::ostream& operator<<(std::ostream& os, const TGLongPoint& p) { return os << "(" << p.x << ", " << p.y << ")"; }
// Both printers stay outside the unnamed namespace: GoogleTest finds them by argument-dependent
// lookup, which searches the global namespace where the types are declared.
std::ostream& operator<<(std::ostream& os, const TGLongRect& r) {
  return os << "(" << r.A.x << ", " << r.A.y << ", " << r.B.x << ", " << r.B.y << ")";
}

namespace {

TEST(TGLongPoint, RoundsHalfAwayFromZeroAndDividesTowardZero) {
  TGLongPoint p(7, -7);
  // Comparing addresses proves that Scale() returns the point itself and not a copy.
  EXPECT_EQ(&p.Scale(0.5, 0.5), &p);
  EXPECT_EQ(p, TGLongPoint(4, -4));
  // The products are 2.4 and -2.6, one on each side of a half, so plain truncation would fail on
  // the second.
  EXPECT_EQ(TGLongPoint(10, -10).Scale(0.24, 0.26), TGLongPoint(2, -3));

  EXPECT_EQ(TGLongPoint(-7, 7) / TGLongPoint(2, 2), TGLongPoint(-3, 3));
  EXPECT_EQ(TGLongPoint(3, 4) * TGLongPoint(2, -1), TGLongPoint(6, -4));
  EXPECT_EQ(-TGLongPoint(3, -4), TGLongPoint(-3, 4));
  EXPECT_EQ(TGLongPoint(1, 2).OffsetBy(10, 20), TGLongPoint(11, 22));
  TGLongPoint q(1, 2);
  (q += TGLongPoint(1, 1)) -= TGLongPoint(5, 0);
  EXPECT_EQ(q, TGLongPoint(-3, 3));
  EXPECT_DOUBLE_EQ(TGLongPoint(3, -4).Mag(), 5.0);
  EXPECT_DOUBLE_EQ(TGLongPoint(3, -4).Mag2(), 25.0);
}

TEST(TGDoublePoint, KeepsFractions) {
  TGDoublePoint p(TGLongPoint(7, -7));
  p.Scale(0.5, 0.5);
  EXPECT_EQ(p, TGDoublePoint(3.5, -3.5));
  EXPECT_EQ(TGDoublePoint(-7, 7) / TGDoublePoint(2, 2), TGDoublePoint(-3.5, 3.5));
  // 0.3 and 0.4 have no exact binary form, hence the tolerant comparison; the halves above are
  // exact and can use EXPECT_EQ.
  EXPECT_DOUBLE_EQ(TGDoublePoint(0.3, 0.4).Mag(), 0.5);
}

TEST(TGLongRect, DirectionsAndNormalising) {
  TGLongRect r(10, 10, 0, 0);
  EXPECT_EQ(r.DirX(), -1);
  EXPECT_EQ(r.DirY(), -1);
  EXPECT_EQ(r.Width(), 10);
  EXPECT_EQ(r.Height(), 10);
  EXPECT_EQ(r.Normalized(), TGLongRect(0, 0, 10, 10));
  EXPECT_EQ(r, TGLongRect(10, 10, 0, 0)) << "Normalized() leaves the rectangle alone";
  EXPECT_EQ(r.Normalize(), TGLongRect(0, 0, 10, 10));

  TGLongRect s(0, 0, 10, 20);
  // Neither zero nor a value of the current sign may flip the axis, whatever its magnitude.
  s.SetDirX(0);
  s.SetDirX(5);
  EXPECT_EQ(s, TGLongRect(0, 0, 10, 20));
  s.SetDirX(-3);
  s.SetDirY(-1);
  EXPECT_EQ(s, TGLongRect(10, 20, 0, 0));

  // Uses the implicit conversion to a point pointer, which relies on B directly following A in
  // memory.
  const TGLongPoint* corners = s;
  EXPECT_EQ(corners[0], TGLongPoint(10, 20));
  EXPECT_EQ(corners[1], TGLongPoint(0, 0));
}

TEST(TGLongRect, Measures) {
  TGLongRect r(0, 0, 3, -4);
  EXPECT_EQ(r.Area(), 12);
  EXPECT_DOUBLE_EQ(r.AspectRatio(), 4.0 / 3.0);
  EXPECT_EQ(r.DiagLen(), 5);
  EXPECT_EQ(r.DiagLen2(), 25);
  EXPECT_EQ(TGLongRect(0, 0, 1, 1).DiagLen(), 1) << "sqrt(2) truncates";

  // The exact centres are 2.5 and -2.5, so the two cases together tell rounding away from zero
  // apart from rounding up.
  EXPECT_EQ(TGLongRect(0, 0, 5, 5).Center(), TGLongPoint(3, 3));
  EXPECT_EQ(TGLongRect(-5, -5, 0, 0).Center(), TGLongPoint(-3, -3));
}

TEST(TGLongRect, NullAndEmpty) {
  EXPECT_TRUE(TGLongRect().IsNull());
  EXPECT_TRUE(TGLongRect(0, 0, 0, 0).IsNull());
  // Each rectangle has at least one coordinate other than zero; the last has zero width as well,
  // showing that empty does not imply null.
  for (const TGLongRect& r : {TGLongRect(1, 0, 0, 0), TGLongRect(0, 0, 0, 1), TGLongRect(5, 0, 5, 9)})
    EXPECT_FALSE(r.IsNull()) << r;
  EXPECT_TRUE(TGLongRect(5, 0, 5, 9).IsEmpty());
  EXPECT_TRUE(TGLongRect(0, 3, 9, 3).IsEmpty());
  EXPECT_FALSE(TGLongRect(0, 0, 1, 1).IsEmpty());
}

TEST(TGLongRect, Include) {
  TGLongRect r;
  r.Include(TGLongPoint(7, -3));
  EXPECT_EQ(r, TGLongRect(7, -3, 7, -3)) << "a null rectangle holds no point yet";

  TGLongRect s(0, 0, 10, 10);
  s.Include(TGLongPoint(20, -5));
  EXPECT_EQ(s, TGLongRect(0, -5, 20, 10));
  s.Include(TGLongRect(-1, 2, 3, 30));
  EXPECT_EQ(s, TGLongRect(-1, -5, 20, 30));
}

TEST(TGLongRect, WhatSideAndContains) {
  const TGLongRect r(0, 0, 10, 10);
  struct Case {
    TGLongPoint p;
    int side;
  } cases[] = {
      {{5, 5}, 0},   {{0, 0}, 0},    {{10, 10}, 0},  {{0, 10}, 0},  // edges are inside
      {{-1, 20}, 9}, {{11, 5}, 2},   {{5, -1}, 4},   {{5, 11}, 8},
      {{-1, -1}, 5}, {{11, -1}, 6},  {{11, 11}, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(r.WhatSide(c.p), c.side) << c.p;
    EXPECT_EQ(r.Contains(c.p), c.side == 0) << c.p;
  }
  EXPECT_TRUE(r.Contains(TGLongRect(0, 0, 10, 10)));
  EXPECT_FALSE(r.Contains(TGLongRect(1, 1, 11, 9)));
}

TEST(TGLongRect, OverlapIntersectionUnionAndClip) {
  const TGLongRect r(0, 0, 10, 10);
  // Starts with values other than zero so that the later IsNull() check can tell whether a failed
  // intersection really cleared it.
  TGLongRect out(1, 2, 3, 4);

  EXPECT_TRUE(r.Overlaps(TGLongRect(10, 10, 20, 20)));
  EXPECT_TRUE(r.IntersectionOf(TGLongRect(10, 10, 20, 20), out));
  EXPECT_EQ(out, TGLongRect(10, 10, 10, 10));

  EXPECT_FALSE(r.Overlaps(TGLongRect(11, 0, 20, 10)));
  EXPECT_FALSE(r.IntersectionOf(TGLongRect(11, 0, 20, 10), out));
  EXPECT_TRUE(out.IsNull());

  // Operands in either corner order are normalised first.
  EXPECT_TRUE(TGLongRect(10, 10, 0, 0).IntersectionOf(TGLongRect(15, 8, 5, -2), out));
  // The operands normalise to (0, 0, 10, 10) and (5, -2, 15, 8); the larger low sides are 5 and 0,
  // the smaller high sides 10 and 8.
  EXPECT_EQ(out, TGLongRect(5, 0, 10, 8));
  EXPECT_TRUE(r.Overlaps(TGLongPoint(20, 20), TGLongPoint(5, 5)));

  r.UnionOf(TGLongRect(20, 30, 15, 25), out);
  EXPECT_EQ(out, TGLongRect(0, 0, 20, 30));
  TGLongRect(5, 5, 6, 6).UnionOf(TGLongRect(), out);
  EXPECT_EQ(out, TGLongRect(0, 0, 6, 6)) << "a null operand is the origin";

  TGLongRect c = r;
  c.ClipTo(TGLongRect(20, 20, 30, 30));
  EXPECT_EQ(c, TGLongRect(20, 20, 10, 10)) << "no normalising, no emptiness test";
}

TEST(TGLongRect, SetWidthKeepsTheDirection) {
  struct Case {
    TGLongRect r;
    int32_t w;
    TGRectSide side;
    TGLongRect want;
  } cases[] = {
      {{0, 0, 10, 10}, 5, TGSideCenter, {3, 0, 8, 10}},  // 2.5 rounds to 3
      {{0, 0, 10, 10}, 4, TGSideRight, {6, 0, 10, 10}},
      {{10, 0, 0, 10}, 4, TGSideRight, {4, 0, 0, 10}},   // B.x stays, direction stays -1
      {{10, 0, 0, 10}, 4, TGSideLeft, {10, 0, 6, 10}},
      {{10, 0, 0, 10}, 4, TGSideCenter, {7, 0, 3, 10}},
      {{0, 0, 10, 10}, 4, TGSideTop, {0, 0, 10, 10}},    // not a horizontal side
  };
  for (const Case& c : cases) {
    // Resizes a copy, because c.r is still needed to print the starting rectangle on failure.
    TGLongRect r = c.r;
    r.SetWidth(c.w, c.side);
    EXPECT_EQ(r, c.want) << c.r << " w " << c.w << " side " << c.side;
  }

  TGLongRect h(0, 10, 10, 0);
  // The y axis runs from 10 down to 0. Keeping B.y = 0 puts A.y at 0 + 4; the next call keeps that
  // 4 and puts B.y at 4 - 2.
  h.SetHeight(4, TGSideBottom);
  EXPECT_EQ(h, TGLongRect(0, 4, 10, 0));
  h.SetHeight(2, TGSideTop);
  EXPECT_EQ(h, TGLongRect(0, 4, 10, 2));

  TGLongRect corner(0, 0, 10, 10);
  corner.SetWidthHeight(4, 6, TGCornerBottomRight);
  EXPECT_EQ(corner, TGLongRect(6, 4, 10, 10));
  // Vertically, 7 - 1.5 = 5.5 rounds to 6 and the bottom follows at 6 + 3 = 9.
  corner.Inflate(2.0, 0.5, TGCornerCenter);
  EXPECT_EQ(corner, TGLongRect(4, 6, 12, 9)) << "centre (8, 7), width 8, height 3";
}

TEST(TGLongRect, AspectRatioAndInflateInto) {
  TGLongRect wide(0, 0, 10, 5);
  wide.InflateInto(TGLongRect(0, 0, 100, 100), TGCornerTopLeft);
  EXPECT_EQ(wide, TGLongRect(0, 0, 100, 50));

  TGLongRect tall(0, 0, 5, 10);
  // The target's ratio 1 is below this rectangle's 2, so the height sets the factor 10 and the
  // width becomes 50, aligned to the right edge.
  tall.InflateInto(TGLongRect(0, 0, 100, 100), TGCornerBottomRight);
  EXPECT_EQ(tall, TGLongRect(50, 0, 100, 100));

  TGLongRect centred(0, 0, 10, 5);
  centred.InflateInto(TGLongRect(0, 0, 100, 100), TGCornerCenter);
  EXPECT_EQ(centred, TGLongRect(0, 25, 100, 75));

  TGLongRect r(0, 0, 20, 10);
  // The width 20 is kept and the height grows from 10 to 20 about y = 5, reaching from -5 to 15.
  r.SetAspectRatio(1.0);
  EXPECT_EQ(r, TGLongRect(0, -5, 20, 15));
}

TEST(TGLongRect, Moving) {
  struct Case {
    TGLongRect r;
    TGLongRect want;
  } into[] = {
      {{90, 90, 110, 120}, {80, 70, 100, 100}},
      {{-10, 0, 200, 10}, {0, 0, 210, 10}},  // larger than the target: A lands on its A
      {{10, 10, 20, 20}, {10, 10, 20, 20}},
      {{-5, -5, 5, 5}, {0, 0, 10, 10}},
  };
  for (const Case& c : into) {
    TGLongRect r = c.r;
    r.MoveIntoRect(TGLongRect(0, 0, 100, 100));
    EXPECT_EQ(r, c.want) << c.r;
  }

  TGLongRect r(0, 0, 10, 4);
  r.MoveToCorner(TGLongPoint(100, 100), TGCornerBottomRight);
  EXPECT_EQ(r, TGLongRect(90, 96, 100, 100));
  // The centre is (95, 98) and the target's is (10, 10), so both corners shift by (-85, -88).
  r.MoveToCenter(TGLongRect(0, 0, 20, 20));
  EXPECT_EQ(r, TGLongRect(5, 8, 15, 12));
  r.MoveToSide(0, TGSideBottom);
  EXPECT_EQ(r, TGLongRect(5, -4, 15, 0));
  // 3 combines left and right, so it matches no single side and the move is skipped.
  r.MoveToSide(7, 3);
  EXPECT_EQ(r, TGLongRect(5, -4, 15, 0)) << "not a side";
  EXPECT_EQ(r.Corner(TGCornerTopRight), TGLongPoint(15, -4));
  EXPECT_EQ(r.Corner(3), TGLongPoint(0, 0));

  // The bottom left corner takes its x from A and its y from B, so A.x goes from 5 to 6 and B.y
  // from 0 to 2.
  r.AddToCorner(TGLongPoint(1, 2), TGCornerBottomLeft);
  EXPECT_EQ(r, TGLongRect(6, -4, 15, 2));
  r.Expand(1, 2);
  EXPECT_EQ(r, TGLongRect(5, -6, 16, 4));
}

}  // namespace
