// Template 102 as it stands in the program's resources.
#include "installui/dialog_template.h"

#include <QFontMetrics>

namespace {

constexpr DialogControl kControls[] = {
    {ControlKind::kPushButton, kControlCancel, "Cancel", 133, 58, 50, 14, false},
    {ControlKind::kProgressBar, kControlProgress, "Progress1", 13, 36, 295, 13, true},
    {ControlKind::kStaticText, kControlNoId, "Copying Data Files...", 13, 7, 122, 13, true},
    {ControlKind::kStaticText, kControlNoId,
     "(Please be patient.  The data install might take a couple of", 13, 20, 184, 11, true},
    {ControlKind::kStaticText, kControlNoId, "minutes.)", 197, 20, 29, 9, true},
    {ControlKind::kStaticText, kControlStatusText, "", 242, 20, 8, 10, true},
};

constexpr DialogTemplate kTemplate102 = {
    "Data Install", "MS Sans Serif", 8, 321, 79, kControls,
    static_cast<int>(sizeof kControls / sizeof kControls[0]),
};

}  // namespace

const DialogTemplate& InstallDialogTemplate() { return kTemplate102; }

DialogUnits DialogUnitsOf(const QFont& font) {
  // The average width is that of the 52 letters, rounded, as the dialog
  // manager of the original platform measures it: a font's own average
  // (weighted towards lower case) gives dialogs too narrow for their texts.
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return DialogUnits{(letters / 26 + 1) / 2, metrics.height()};
}
