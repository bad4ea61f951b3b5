// Plan, refusals, run, progress and summary of install and extract (see
// install_flow.h).
#include "tools/gridtool/install_flow.h"

#include <unistd.h>

#include <iostream>

#include "install/manifest_source.h"
#include "tools/gridtool/interrupt.h"
#include "tools/gridtool/install_report.h"
#include "tools/gridtool/json_output.h"
#include "tools/gridtool/progress_display.h"

namespace mapgrid::gridtool {

namespace {

// What makes a plan one not to run.
Outcome CheckPlan(const InstallFlow& flow, const install::Plan& plan) {
  bool anyLevel = false;
  for (const install::LevelPlan& level : plan.levels) anyLevel = anyLevel || !level.skipped;
  if (!anyLevel)
    return Outcome::Failure("the source '" + flow.source->Name() + "' has no store (.cgd and .cix) on the levels asked for");
  const PlanTotals totals = Totals(plan);
  if (totals.selected == 0)
    return Outcome::WrongUse("the selection holds no grids of the source; nothing to " + flow.command);
  if (!flow.yes && totals.before > 0 && totals.kept == 0)
    return Outcome::Failure("the selection removes every grid the application holds" + LevelScope(plan) + " (" +
                            std::to_string(totals.before) +
                            " grids); add --add to keep them and add the selection, or --yes to replace them");
  return Outcome::Ok();
}

// Whether two plans give the same numbers.
bool SameNumbers(const install::Plan& a, const install::Plan& b) {
  if (a.levels.size() != b.levels.size() || a.bytesToWrite != b.bytesToWrite) return false;
  for (size_t i = 0; i < a.levels.size(); ++i) {
    const install::LevelPlan &x = a.levels[i], &y = b.levels[i];
    if (x.skipped != y.skipped || x.gridsSelected != y.gridsSelected || x.gridsKept != y.gridsKept ||
        x.gridsRemoved != y.gridsRemoved || x.gridsBefore != y.gridsBefore)
      return false;
  }
  return true;
}

std::string WithoutSlash(std::string dir) {
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

}  // namespace

std::string SelectionKey(const install::Plan& plan) {
  std::string key;
  for (const install::LevelPlan& level : plan.levels) {
    key += LevelLabel(level.levelCode) + (level.skipped ? ":skipped;" : ":");
    if (level.skipped) continue;
    // "first+count," for each run of selected grids.
    for (size_t i = 0; i < level.selected.size();) {
      if (!level.selected[i]) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < level.selected.size() && level.selected[end]) ++end;
      key += std::to_string(i) + "+" + std::to_string(end - i) + ",";
      i = end;
    }
    key += ";";
  }
  return key;
}

std::FILE* HumanStream(bool json) { return json ? stderr : stdout; }

int FinishCommand(const Outcome& outcome, bool json, nlohmann::ordered_json& document) {
  if (!outcome.ok()) std::fflush(HumanStream(json));
  // Every key in every document: a command that ends before its plan has
  // none to show.
  for (const char* key : {"plan", "result"})
    if (!document.contains(key)) document[key] = nullptr;
  document["error"] = ErrorJson(outcome);
  if (json) (void)PrintJson(document);
  return Report(outcome);
}

std::unique_ptr<install::Source> ResumableRead(const SourceDatabase& source, const std::string& dir,
                                               const std::string& key) {
  if (!source.plain) return nullptr;
  std::unique_ptr<install::Source> kept = remote::ResumableSource(*source.plain, dir, key);
  // A published source's checks go back on top, with what they have proven
  // so far (the plan's index chunks, the application's own copies).
  if (kept && source.plain != source.source.get())
    kept = install::CheckedAgainOver(*source.source, std::move(kept));
  return kept;
}

int RunInstallFlow(const InstallFlow& flow, nlohmann::ordered_json& document) {
  std::FILE* human = HumanStream(flow.json);
  SourceDatabase& source = *flow.source;
  const bool remote = source.remote();
  install::Request request;
  request.source = source.source.get();
  request.exportDir = flow.target;
  request.levels = flow.selection->levels();
  request.skipMissingLevels = flow.selection->allLevels();
  request.gridCount = [&source](uint32_t code) { return source.catalogue.GridCount(code); };
  request.select = flow.selection->Selector(source, flow.target);
  request.catalogue = flow.catalogue;
  // The region file stays whole: the plan's and the summary's region lines
  // count every grid of each region, also those in chunks that hold no
  // selected grid.
  request.rangedIndex = true;
  document["plan"] = nullptr;
  document["result"] = nullptr;

  // The plan as the directory stands now; the install plans again under
  // the directory's lock and says so when that plan differs.
  install::Plan plan;
  if (Status status = install::PlanInstall(request, plan); !status.ok())
    return FinishCommand(Outcome::Failure(Explain(status)), flow.json, document);
  const std::string heading = "Plan: " + flow.command + " from '" + source.Name() + "' into '" +
                              WithoutSlash(flow.target) + "'";
  std::vector<RegionChange> regions = RegionChanges(plan, source.regions);
  FetchPlan fetch = EstimateFetch(plan, source.options.overfetchPercent);
  PrintPlan(human, heading, plan, regions, remote ? &fetch : nullptr);
  document["plan"] = PlanJson(plan, regions, remote ? &fetch : nullptr);
  if (const std::string published = PublishedLine(source.options); !published.empty())
    std::fprintf(human, "%s\n", published.c_str());
  if (!flow.recordLine.empty()) std::fprintf(human, "%s\n", flow.recordLine.c_str());
  document["plan"]["published"] = PublishedJson(source.options);
  if (Outcome refused = CheckPlan(flow, plan); !refused.ok()) return FinishCommand(refused, flow.json, document);
  // Which levels have no source store is settled by this plan.
  request.levelsWithoutStore = install::LevelsWithoutStore(plan);
  if (flow.dryRun) {
    std::fprintf(human, "\nDry run: nothing was changed.\n");
    return FinishCommand(Outcome::Ok(), flow.json, document);
  }
  std::fprintf(human, "\n");
  std::fflush(human);

  // A source by URL is read for the run by a source that keeps what it
  // fetches in the target directory, for a later run of this selection,
  // and reuses what the plan fetched.
  std::unique_ptr<install::Source> resumable;
  if (remote) {
    resumable = ResumableRead(source, WithoutSlash(flow.target), SelectionKey(plan));
    if (resumable) request.source = resumable.get();
  }

  if (flow.prepare)
    if (Outcome prepared = flow.prepare(plan); !prepared.ok()) {
      if (flow.undo) flow.undo();
      return FinishCommand(prepared, flow.json, document);
    }
  if (flow.beforeRun) flow.beforeRun(plan, *request.source);

  const std::shared_ptr<remote::FetchCounters> counters = remote ? source.options.counters : nullptr;
  ProgressDisplay display(human, ::isatty(::fileno(human)) == 1, counters, fetch.bytes + fetch.wholeFileBytes);
  Outcome refusedUnderLock;
  install::Options options;
  options.onProgress = [&display](const install::Progress& progress) { display.Update(progress); };
  options.onWaiting = [&] {
    std::fprintf(human, "Waiting for another install into '%s' to finish\n", WithoutSlash(flow.target).c_str());
    std::fflush(human);
  };
  options.onPlan = [&](const install::Plan& locked) {
    if (SameNumbers(plan, locked)) return Status::Ok();
    regions = RegionChanges(locked, source.regions);
    fetch = EstimateFetch(locked, source.options.overfetchPercent);
    PrintPlan(human, "The application changed meanwhile; the plan now:", locked, regions, remote ? &fetch : nullptr);
    std::fprintf(human, "\n");
    document["plan"] = PlanJson(locked, regions, remote ? &fetch : nullptr);
    refusedUnderLock = CheckPlan(flow, locked);
    return refusedUnderLock.ok() ? Status::Ok() : Status::Failure(refusedUnderLock.text);
  };
  options.beforeCommit = flow.record;
  install::Plan locked;
  CatchInterrupts();
  options.interrupted = InterruptFlag();
  const install::Result result = install::RunInstall(request, options, &locked);
  display.Finish();
  Outcome outcome = result.status.ok() ? Outcome::Ok()
                    : !Interruption().ok() ? Interruption()
                    : refusedUnderLock.ok() ? Outcome::Failure(Explain(result.status))
                                            : refusedUnderLock;
  if (outcome.ok() && flow.complete) outcome = flow.complete(locked, *request.source);
  if (!outcome.ok()) {
    if (flow.undo) flow.undo();
    return FinishCommand(outcome, flow.json, document);
  }
  PrintSummary(human, result, regions, counters.get());
  document["result"] = ResultJson(result, regions, counters.get());
  return FinishCommand(Outcome::Ok(), flow.json, document);
}

}  // namespace mapgrid::gridtool
