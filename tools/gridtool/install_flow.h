// The steps that gridtool install and extract share: plan the selection
// (reading only), refuse a plan that would do harm, show the plan, stop
// there for a dry run, else run the install with its progress display and
// show the summary; with --json the plan and the result as one JSON
// document on standard output and the human text on standard error.
//
// A source by URL: the plan states what it fetches, and the run reads the
// database through a source of its own (remote::ResumableSource) that
// reuses every file the plan fetched and keeps the frames it fetches in
// the target directory (the remote library's partial area) under a key of
// the selection (SelectionKey), so that the same command, run again after
// an interruption, fetches only the rest; the progress counts the bytes
// fetched and the summary says what was fetched.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "install/install.h"
#include "tools/gridtool/outcome.h"
#include "tools/gridtool/selection.h"
#include "tools/gridtool/source_database.h"

namespace mapgrid::gridtool {

struct InstallFlow {
  std::string command;  // "install" or "extract", for the texts
  SourceDatabase* source = nullptr;
  const Selection* selection = nullptr;
  std::string target;  // the export directory
  bool dryRun = false;
  bool json = false;
  bool yes = false;  // a plan that removes every installed grid may run
  // What the target's catalogue must be (install/install.h).
  install::CatalogueRule catalogue = install::CatalogueRule::kSame;
  // Run after the plan is accepted and before the install (extract: make
  // the new database's directory).
  std::function<Outcome(const install::Plan&)> prepare;
  // Run after `prepare`, with the source the install reads (extract: the
  // AGD stores' blocks asked for beside the install's frames).
  std::function<void(const install::Plan&, install::Source&)> beforeRun;
  // Run after the install has committed, with the source it read (extract:
  // the new database's other files).
  std::function<Outcome(const install::Plan&, install::Source&)> complete;
  // Run after a failure once `prepare` has run (extract: remove what it
  // made).
  std::function<void()> undo;
  // Writes the application's record into the commit (recording.h); none
  // when empty.
  decltype(install::Options::beforeCommit) record;
  // A line for the plan about the record found (a stale one); "" for none.
  std::string recordLine;
};

// The text that names a plan's selection for the partial area of a source
// by URL: the levels and, per level, the runs of selected grids.  The same
// selection of the same source gives the same text.
std::string SelectionKey(const install::Plan& plan);

// The source a run of `source` (by URL) reads, keeping the frames it
// fetches in the partial area of `dir` under `key`: for a published source
// the partial area is that of the source under the manifest's checks, and
// each kept frame is still proven against its hash as it is read.  Null
// when the source keeps nothing (not by URL).
std::unique_ptr<install::Source> ResumableRead(const SourceDatabase& source, const std::string& dir,
                                               const std::string& key);

// The stream of the human text: standard error with --json, else standard
// output.
std::FILE* HumanStream(bool json);

// Runs the flow; returns the exit status.  `document` is the JSON document
// so far (the command's own fields); the flow adds "plan", "result" and
// "error" and prints it with --json.
int RunInstallFlow(const InstallFlow& flow, nlohmann::ordered_json& document);

// Ends a command that failed before its flow: prints the failure and, with
// --json, the document with its "error".  Returns the exit status.
int FinishCommand(const Outcome& outcome, bool json, nlohmann::ordered_json& document);

}  // namespace mapgrid::gridtool
