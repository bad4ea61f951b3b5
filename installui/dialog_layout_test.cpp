// The dialog's layout for several fonts and status texts, measured in this
// process: every text fits its box, nothing touches, and the template stays
// the base (testing/layout_checks.h).
#include "installui/dialog_layout.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <string>
#include <vector>

#include "installui/testing/layout_checks.h"

using installui_test::ExpectReadable;
using installui_test::PlacedText;
using installui_test::TemplateFont;

namespace {

// Indexes of template 102's controls.
constexpr size_t kCancel = 0, kProgress = 1, kCopying = 2, kSentence = 3, kMinutes = 4, kStatus = 5;

std::vector<QString> TemplateTexts(const QString& status) {
  const DialogTemplate& tpl = InstallDialogTemplate();
  std::vector<QString> texts;
  for (int i = 0; i < tpl.controlCount; ++i) texts.push_back(QString::fromLatin1(tpl.controls[i].text));
  texts[kStatus] = status;
  return texts;
}

QRect TemplateBox(const DialogUnits& units, size_t index) {
  const DialogControl& c = InstallDialogTemplate().controls[index];
  return units.ToPixels(c.x, c.y, c.width, c.height);
}

TEST(DialogLayout, TheTemplateTakenLiterallyRunsTheSentenceIntoMinutes) {
  // The fault the layout is there for: in the template font as Qt has it the
  // sentence fills its 184 units to the last pixel or more, and "minutes.)"
  // starts where that box ends.
  const QFont font = TemplateFont();
  const DialogUnits units = DialogUnitsOf(font);
  const QRect sentence = TemplateBox(units, kSentence);
  EXPECT_GE(QFontMetrics(font).horizontalAdvance(TemplateTexts("")[kSentence]), sentence.width());
  EXPECT_EQ(TemplateBox(units, kMinutes).x(), sentence.x() + sentence.width());
}

TEST(DialogLayout, TextsFitApartInsideTheDialogForEachFontAndStatusText) {
  struct FontCase {
    const char* family;  // null: the template's
    int points;
  };
  const FontCase fonts[] = {{nullptr, 0}, {nullptr, 14}, {nullptr, 5}, {"DejaVu Sans Mono", 8}};
  const QString statuses[] = {
      QString(), QStringLiteral("Level 2"),
      QStringLiteral("Writing level 40000000: 31999 of 40000 grids copied into the application")};
  const DialogTemplate& tpl = InstallDialogTemplate();
  for (const FontCase& f : fonts) {
    QFont font = TemplateFont(f.points);
    if (f.family) font.setFamily(QString::fromLatin1(f.family));
    const DialogUnits units = DialogUnitsOf(font);
    for (const QString& status : statuses) {
      SCOPED_TRACE(font.family().toStdString() + " " + std::to_string(font.pointSize()) + "pt, status '" +
                   status.toStdString() + "'");
      const std::vector<QString> texts = TemplateTexts(status);
      const DialogLayout layout = LayOutDialog(tpl, units, font, texts);
      ASSERT_EQ(layout.controls.size(), static_cast<size_t>(tpl.controlCount));

      std::vector<PlacedText> placed;
      for (size_t i : {kCopying, kSentence, kMinutes, kStatus}) placed.push_back({layout.controls[i], texts[i]});
      ExpectReadable(font, placed, layout.controls[kProgress], layout.size);

      // The template is the base: the button and the bar as they stand, the
      // texts on their rows, the first text of each row at its place and the
      // status text not left of its place, the dialog at least its template
      // size and no wider than the rightmost text and the template's right
      // margin of 13 units ask.
      EXPECT_EQ(layout.controls[kCancel], TemplateBox(units, kCancel));
      EXPECT_EQ(layout.controls[kProgress], TemplateBox(units, kProgress));
      EXPECT_EQ(layout.controls[kCopying].topLeft(), TemplateBox(units, kCopying).topLeft());
      EXPECT_EQ(layout.controls[kSentence].topLeft(), TemplateBox(units, kSentence).topLeft());
      for (size_t i : {kMinutes, kStatus}) EXPECT_EQ(layout.controls[i].y(), TemplateBox(units, i).y());
      EXPECT_GE(layout.controls[kStatus].x(), TemplateBox(units, kStatus).x());
      const QSize templateSize(units.ToPixelsX(tpl.width), units.ToPixelsY(tpl.height));
      EXPECT_EQ(layout.size.height(), templateSize.height());
      EXPECT_EQ(layout.size.width(),
                std::max(templateSize.width(), layout.controls[kStatus].right() + 1 + units.ToPixelsX(13)));

      // The sentence reads on into "minutes.)" with one blank (to the
      // pixel of rounding; in the smallest fonts the label's box, a pixel or
      // two wider than its text, keeps it a little further).
      const QFontMetrics metrics(font);
      const int sentenceEnd = layout.controls[kSentence].x() + metrics.horizontalAdvance(texts[kSentence]);
      const int space = metrics.horizontalAdvance(QLatin1Char(' '));
      EXPECT_GE(layout.controls[kMinutes].x() - sentenceEnd, space - 1);
      EXPECT_LE(layout.controls[kMinutes].x() - sentenceEnd, std::max(space + 1, 4));
    }
  }
}

}  // namespace
