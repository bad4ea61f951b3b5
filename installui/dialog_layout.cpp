// The dialog's layout: template 102 with its static texts sized from the
// font (see dialog_layout.h for the rules).
#include "installui/dialog_layout.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

int Ceil(qreal value) { return static_cast<int>(std::ceil(value)); }

// The size a text takes in the font, in whole pixels: its lines' natural
// width and height; one line's height for an empty text.
QSize TextExtent(const QFontMetricsF& metrics, const QString& text) {
  const QRectF box =
      metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, text);
  return QSize(Ceil(box.width()), std::max(Ceil(box.height()), Ceil(metrics.height())));
}

bool SideBySide(const QRect& a, const QRect& b) {
  return a.top() <= b.bottom() && b.top() <= a.bottom();
}

}  // namespace

DialogLayout LayOutDialog(const DialogTemplate& tpl, const DialogUnits& units, const QFont& font,
                          const std::vector<QString>& texts) {
  const QFontMetricsF metrics(font);
  const int gap = std::max(1, Ceil(metrics.horizontalAdvance(QLatin1Char(' '))));
  const auto count = static_cast<size_t>(tpl.controlCount);

  DialogLayout layout;
  layout.controls.reserve(count);
  std::vector<size_t> statics;
  int rightmostUnits = 0;
  for (size_t i = 0; i < count; ++i) {
    const DialogControl& c = tpl.controls[i];
    rightmostUnits = std::max(rightmostUnits, c.x + c.width);
    QRect box = units.ToPixels(c.x, c.y, c.width, c.height);
    if (c.kind == ControlKind::kStaticText) {
      const QSize text = TextExtent(metrics, i < texts.size() ? texts[i] : QString());
      box.setSize(QSize(std::max(box.width(), text.width()), text.height()));
      statics.push_back(i);
    }
    layout.controls.push_back(box);
  }

  // Left to right: each static text clears the texts already placed on its
  // row, which all start at or left of its template position.
  std::stable_sort(statics.begin(), statics.end(),
                   [&tpl](size_t a, size_t b) { return tpl.controls[a].x < tpl.controls[b].x; });
  int right = 0;  // one past the rightmost static text
  for (size_t n = 0; n < statics.size(); ++n) {
    QRect& box = layout.controls[statics[n]];
    for (size_t m = 0; m < n; ++m) {
      const QRect& before = layout.controls[statics[m]];
      if (SideBySide(before, box))
        box.moveLeft(std::max(box.left(), before.left() + before.width() + gap));
    }
    right = std::max(right, box.left() + box.width());
  }

  const int marginUnits = std::max(0, tpl.width - rightmostUnits);
  layout.size = QSize(std::max(units.ToPixelsX(tpl.width), right + units.ToPixelsX(marginUnits)),
                      units.ToPixelsY(tpl.height));
  return layout;
}
