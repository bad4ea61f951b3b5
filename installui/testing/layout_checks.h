// What makes the dialog read right, checked with the test process's own
// measure of the texts: Qt on the offscreen platform in this process, with
// the font the program asks for, measures as the program does.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdlib>
#include <string>
#include <vector>

#include "installui/dialog_template.h"

namespace installui_test {

// The test process's application object (offscreen), made on first use and
// kept for the life of the process.
inline void NeedQt() {
  if (QApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "installui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

// The font of template 102 as the dialog asks for it.
inline QFont TemplateFont(int points = 0) {
  NeedQt();
  const DialogTemplate& tpl = InstallDialogTemplate();
  QFont font(QString::fromLatin1(tpl.fontFamily));
  font.setPointSize(points > 0 ? points : tpl.fontPoints);
  return font;
}

struct PlacedText {
  QRect box;
  QString text;
};

// Two boxes with at least one pixel between them.
inline bool Apart(const QRect& a, const QRect& b) { return !a.adjusted(-1, -1, 1, 1).intersects(b); }

inline std::string Describe(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

// Each text's box holds the text as a label in `font` would draw it (its
// width by the font's advance and the label's own size hint), lies inside
// the dialog, and keeps apart from every other text and from the progress
// bar.
inline void ExpectReadable(const QFont& font, const std::vector<PlacedText>& texts,
                           const QRect& progress, const QSize& dialog) {
  const QFontMetrics metrics(font);
  for (size_t i = 0; i < texts.size(); ++i) {
    const PlacedText& t = texts[i];
    SCOPED_TRACE("'" + t.text.toStdString() + "' at " + Describe(t.box));
    QLabel probe(t.text);
    probe.setFont(font);
    const QSize hint = probe.sizeHint();
    if (!t.text.contains(QLatin1Char('\n'))) {
      EXPECT_GE(t.box.width(), metrics.horizontalAdvance(t.text));
    }
    EXPECT_GE(t.box.width(), hint.width());
    EXPECT_GE(t.box.height(), hint.height());
    EXPECT_TRUE(QRect(QPoint(0, 0), dialog).contains(t.box)) << "dialog " << dialog.width() << "x"
                                                            << dialog.height();
    EXPECT_TRUE(Apart(t.box, progress)) << "progress bar at " << Describe(progress);
    for (size_t j = i + 1; j < texts.size(); ++j)
      EXPECT_TRUE(Apart(t.box, texts[j].box))
          << "'" << texts[j].text.toStdString() << "' at " << Describe(texts[j].box);
  }
}

}  // namespace installui_test
