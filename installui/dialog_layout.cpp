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
  const qreal space = metrics.horizontalAdvance(QLatin1Char(' '));
  const auto count = static_cast<size_t>(tpl.controlCount);

  DialogLayout layout;
  layout.controls.reserve(count);
  std::vector<size_t> statics;
  std::vector<qreal> advances(count, 0);  // of the static texts' single lines
  int rightmostUnits = 0;
  for (size_t i = 0; i < count; ++i) {
    const DialogControl& c = tpl.controls[i];
    rightmostUnits = std::max(rightmostUnits, c.x + c.width);
    QRect box = units.ToPixels(c.x, c.y, c.width, c.height);
    if (c.kind == ControlKind::kStaticText) {
      const QString text = i < texts.size() ? texts[i] : QString();
      const QSize extent = TextExtent(metrics, text);
      box.setSize(QSize(text.isEmpty() ? box.width() : extent.width(), extent.height()));
      if (!text.contains(QLatin1Char('\n'))) advances[i] = metrics.horizontalAdvance(text);
      statics.push_back(i);
    }
    layout.controls.push_back(box);
  }

  // Left to right: each static text follows the one placed last on its row
  // (the one before it in the template's order there).
  std::stable_sort(statics.begin(), statics.end(),
                   [&tpl](size_t a, size_t b) { return tpl.controls[a].x < tpl.controls[b].x; });
  int right = 0;  // one past the rightmost static text
  for (size_t n = 0; n < statics.size(); ++n) {
    const DialogControl& c = tpl.controls[statics[n]];
    QRect& box = layout.controls[statics[n]];
    for (size_t m = n; m-- > 0;) {
      const QRect& before = layout.controls[statics[m]];
      if (!SideBySide(before, box)) continue;
      const DialogControl& b = tpl.controls[statics[m]];
      // One space after the text itself, which ends a pixel or two before
      // its box; and clear of the box in any case.
      const int after = std::max(before.left() + qRound(advances[statics[m]] + space),
                                 before.left() + before.width() + 1);
      box.moveLeft(b.x + b.width == c.x ? after : std::max(box.left(), after));
      break;
    }
    right = std::max(right, box.left() + box.width());
  }

  const int marginUnits = std::max(0, tpl.width - rightmostUnits);
  layout.size = QSize(std::max(units.ToPixelsX(tpl.width), right + units.ToPixelsX(marginUnits)),
                      units.ToPixelsY(tpl.height));
  return layout;
}
