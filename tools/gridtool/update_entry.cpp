// The install front end's update (update_entry.h): gridtool update driven by
// the front end's dialog.
#include "tools/gridtool/update_entry.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "baseutil/message_screen.h"
#include "install/install.h"
#include "remote/remote.h"
#include "tools/gridtool/update_run.h"

namespace {

namespace gridtool = mapgrid::gridtool;

// The install core reports every 1000th grid of a level (install.h); the
// dialog's range counts those reports, as the region builder's does.
constexpr uint32_t kGridsPerStep = 1000;

// The install core's progress as the region builder's dialog messages.
class DialogProgress {
 public:
  explicit DialogProgress(CB_Dialog* dialog) : dialog_(dialog) {}

  void Report(const mapgrid::install::Progress& progress) {
    if (!dialog_ || progress.levelDone) return;
    if (!started_ || progress.levelIndex != level_) {
      started_ = true;
      level_ = progress.levelIndex;
      dialog_->SetRange(static_cast<int>(progress.gridCount / kGridsPerStep + 1));
    }
    dialog_->Step();
  }
  bool Cancelled() { return dialog_ && dialog_->IsCancelled(); }

 private:
  CB_Dialog* dialog_;
  bool started_ = false;
  size_t level_ = 0;
};

// `text` as a sentence of a box: a capital first letter and a final stop,
// any URL in it without its user name and password (as gridtool shows a
// text), since a box's text also goes to standard error.
std::string Sentence(std::string text) {
  text = mapgrid::remote::RedactUrl(text);
  if (text.empty()) return text;
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (text.back() != '.') text += '.';
  return text;
}

}  // namespace

int UpdateInstalledGrids(CB_Dialog* dialog, char* appDir, char* url) {
  gridtool::UpdateArgs args;
  args.app = appDir ? appDir : "";
  args.source = url ? url : "";
  DialogProgress progress(dialog);
  gridtool::UpdateDriver driver;
  driver.onProgress = [&progress](const mapgrid::install::Progress& p) { progress.Report(p); };
  driver.cancelled = [&progress] { return progress.Cancelled(); };
  driver.human = stdout;
  gridtool::UpdateResult result;
  {
    nlohmann::ordered_json document;
    result = gridtool::RunUpdate(args, driver, document);
  }
  std::fflush(stdout);
  switch (result.end) {
    case gridtool::UpdateEnd::kUpdated:
    case gridtool::UpdateEnd::kUpToDate:
    case gridtool::UpdateEnd::kNewerAvailable:  // (neither --check
    case gridtool::UpdateEnd::kDryRun:          //  nor --dry-run here)
      MessageScreen(Sentence(result.summary).c_str(), false, "Message", MB_STYLE_OK | MB_STYLE_INFORMATION);
      return 0;
    case gridtool::UpdateEnd::kCancelled:
      MessageScreen(Sentence(result.summary).c_str(), false, "Message", MB_STYLE_OK | MB_STYLE_INFORMATION);
      return 1;
    case gridtool::UpdateEnd::kFailed:
      break;
  }
  MessageScreen_Fatal("%s", Sentence("the update of '" + args.app + "' failed: " + result.summary).c_str());
}
