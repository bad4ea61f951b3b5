// Where the dialog's controls go, in pixels of the font the dialog got.
//
// Template 102 is the base: every control starts at its position in dialog
// units, and the push button and the progress bar keep their template size.
// A static text's box is sized from its text's real extent in the font
// (QFontMetricsF), because the template's sizes were made for another font:
// taken as they stand, a wider font runs "couple of" into "minutes.)" and
// cuts the status text to its 8 units.  The rules:
//   - a static text's box is its text's extent in the font: its width, and
//     its lines' height; an empty text keeps its template box;
//   - texts that share a row (their boxes side by side) keep the template's
//     order from left to right.  A text whose template box begins where the
//     one before it ends continues that text (the template's "... a couple
//     of" and "minutes.)"): it starts one space after it, so the sentence
//     reads with one blank between its parts whatever the font's widths.
//     Any other text starts at its template position, or one space after
//     the text before it when that reaches further, so texts never touch;
//   - the dialog is at least its template size, and wide enough to keep the
//     template's right margin beyond the rightmost text.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

#include "installui/dialog_template.h"

struct DialogLayout {
  QSize size;                  // the client area
  std::vector<QRect> controls;  // in the template's order
};

// The layout of `tpl` for `font` (whose dialog units are `units`), with the
// static texts showing `texts` (one per control, in the template's order;
// the entries of other controls are not looked at).
DialogLayout LayOutDialog(const DialogTemplate& tpl, const DialogUnits& units, const QFont& font,
                          const std::vector<QString>& texts);
