// Dialog template 102: the "Data Install" dialog as data, in dialog units,
// and the conversion of dialog units to pixels.
//
// A dialog unit is a quarter of the dialog font's average character width
// (of the 52 letters A-Z, a-z) across and an eighth of its character height
// down; every position and size
// of the template is converted with the font the dialog really got.
#pragma once

#include <QFont>
#include <QRect>

enum class ControlKind { kPushButton, kProgressBar, kStaticText };

// Control ids of the template; the static texts without an id carry -1.
constexpr int kControlCancel = 2;
constexpr int kControlProgress = 1000;
constexpr int kControlStatusText = 1004;
constexpr int kControlNoId = -1;

struct DialogControl {
  ControlKind kind;
  int id;
  const char* text;
  int x, y, width, height;  // dialog units
  bool visible;
};

struct DialogTemplate {
  const char* caption;
  const char* fontFamily;
  int fontPoints;
  int width, height;  // client area, dialog units
  const DialogControl* controls;
  int controlCount;
};

// Template 102.
const DialogTemplate& InstallDialogTemplate();

// Dialog base units of a font, in pixels: the average width of its letters
// and its character height.
struct DialogUnits {
  int baseX;
  int baseY;

  // Dialog units to pixels, rounded to the nearest pixel.
  int ToPixelsX(int units) const { return (units * baseX + 2) / 4; }
  int ToPixelsY(int units) const { return (units * baseY + 4) / 8; }
  QRect ToPixels(int x, int y, int width, int height) const {
    return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(width), ToPixelsY(height));
  }
};

DialogUnits DialogUnitsOf(const QFont& font);
