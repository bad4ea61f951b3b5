#include "installui/install_callback.h"

#include <QString>

#include <type_traits>

#include "baseutil/cb_dialog.h"
#include "installui/code_page.h"
#include "installui/gui_thread.h"
#include "installui/install_app.h"
#include "installui/install_dialog.h"

static_assert(std::is_same_v<decltype(&InstallCallback), CB_Callback>,
              "InstallCallback is the CB_Dialog's callback");

namespace {

// Runs `work` on the dialog, on the GUI thread, and waits for it.
template <typename Work>
void ToDialog(Work work) {
  RunOnGuiThread([&work] {
    if (InstallDialog* dialog = InstallDialog::Instance()) work(*dialog);
  });
}

}  // namespace

int InstallCallback(unsigned int code, int value, char* text) {
  switch (code) {
    case CB_Dialog::kStep:
      ToDialog([](InstallDialog& d) { d.StepProgress(); });
      return 1;
    case CB_Dialog::kSetRange: {
      // The range message carries the upper bound in 16 bits.
      const int upper = static_cast<int>(static_cast<unsigned>(value) & 0xFFFFu);
      ToDialog([upper](InstallDialog& d) { d.SetProgressRange(0, upper); });
      ToDialog([](InstallDialog& d) { d.SetProgressStep(1); });
      return 1;
    }
    case CB_Dialog::kSetText: {
      const QString status = CodePageText(text);
      ToDialog([&status](InstallDialog& d) { d.SetStatusText(status); });
      return 1;
    }
    case CB_Dialog::kIsCancelled:
      return installDone.load() || installCancelled.load() ? 1 : 0;
    default:
      return 1;
  }
}
