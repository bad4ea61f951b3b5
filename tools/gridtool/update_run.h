// The run of gridtool update as a value, so that a caller other than the
// command (the install front end's update library, update_entry.h) drives
// it: its progress goes to the caller's sink and its cancel question is the
// caller's.  The command (gridtool.h: Update) is this run with the terminal's
// progress display and SIGINT/SIGTERM as the cancel.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "install/install.h"
#include "tools/gridtool/gridtool.h"
#include "tools/gridtool/outcome.h"

namespace mapgrid::gridtool {

struct UpdateDriver {
  // Each progress report of the install core (every 1000th grid of a level,
  // from its first, and once at each level's end), in place of the
  // terminal's progress display.  Null: the display.
  std::function<void(const install::Progress&)> onProgress;
  // Asked once the plan is made, after each progress report and once more
  // before the commit; true stops the update: nothing is committed and the
  // application stays at its old version.  Null: SIGINT and SIGTERM stop it
  // (interrupt.h), as for the command.
  std::function<bool()> cancelled;
  // The stream of the human text (the plan and the result lines); null:
  // the command's (standard output, standard error with --json).
  std::FILE* human = nullptr;
};

enum class UpdateEnd {
  kUpdated,         // the application holds the new version
  kUpToDate,        // it held the offered version already: nothing written
  kNewerAvailable,  // --check: a newer version is offered
  kDryRun,          // --dry-run: the plan alone
  kCancelled,       // stopped by UpdateDriver::cancelled: nothing written
  kFailed,          // outcome says why; nothing was committed
};

struct UpdateResult {
  UpdateEnd end = UpdateEnd::kFailed;
  Outcome outcome;      // Ok unless kFailed or kCancelled
  std::string summary;  // one line for the user: what became of the application
};

// Runs the update of `args` with the command's checks, plan and output;
// fills `document` with the fields of the command's JSON document.
UpdateResult RunUpdate(const UpdateArgs& args, const UpdateDriver& driver, nlohmann::ordered_json& document);

}  // namespace mapgrid::gridtool
