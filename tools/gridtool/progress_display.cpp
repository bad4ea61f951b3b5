// Drawing an install's progress (see progress_display.h).
#include "tools/gridtool/progress_display.h"

#include <cmath>

#include "tools/gridtool/install_report.h"

namespace mapgrid::gridtool {

namespace {

std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

std::string Clock(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "--:--";
  const long s = std::lround(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

ProgressDisplay::ProgressDisplay(std::FILE* out, bool terminal, std::shared_ptr<const remote::FetchCounters> fetched,
                                 uint64_t toFetch)
    : out_(out), terminal_(terminal), fetched_(std::move(fetched)), toFetch_(toFetch) {
  if (fetched_) fetchedBefore_ = fetched_->bytes.load() + fetched_->resumedBytes.load();
}

uint64_t ProgressDisplay::Fetched() const {
  return fetched_ ? fetched_->bytes.load() + fetched_->resumedBytes.load() - fetchedBefore_ : 0;
}

std::string ProgressDisplay::Line(const install::Progress& p, double seconds) const {
  const double rate = seconds > 0 ? static_cast<double>(p.bytesWritten) / seconds : 0;
  const double left = rate > 0 ? static_cast<double>(p.bytesTotal - p.bytesWritten) / rate : NAN;
  // A source by URL: the bytes that matter are those that come over the
  // network, and the rate is theirs.
  const uint64_t done = fetched_ ? Fetched() : p.bytesWritten, total = fetched_ ? toFetch_ : p.bytesTotal;
  const double shownRate = fetched_ && seconds > 0 ? static_cast<double>(done) / seconds : rate;
  char text[160];
  std::snprintf(text, sizeof text, "level %s (%zu/%zu)  %u/%u grids  %s/%s MB%s  %s MB/s  %s left",
                LevelLabel(p.levelCode).c_str(), p.levelIndex + 1, p.levelCount, p.position, p.gridCount,
                Megabytes(done).c_str(), Megabytes(total).c_str(), fetched_ ? " fetched" : "",
                Megabytes(static_cast<uint64_t>(shownRate)).c_str(),
                p.bytesWritten >= p.bytesTotal ? "0:00" : Clock(left).c_str());
  return text;
}

void ProgressDisplay::Update(const install::Progress& reported) {
  install::Progress progress = reported;
  // The report at a level's end carries the last step's position.
  if (progress.levelDone) progress.position = progress.gridCount;
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - start_).count();
  if (!terminal_) {
    if (!progress.levelDone) return;
    const std::string fetched = fetched_ ? ", " + Megabytes(Fetched()) + " MB fetched" : "";
    std::fprintf(out_, "level %s (%zu of %zu): %u grids scanned, %s of %s MB written%s, %.1f s\n",
                 LevelLabel(progress.levelCode).c_str(), progress.levelIndex + 1, progress.levelCount,
                 progress.gridCount, Megabytes(progress.bytesWritten).c_str(), Megabytes(progress.bytesTotal).c_str(),
                 fetched.c_str(), seconds);
    std::fflush(out_);
    return;
  }
  if (!progress.levelDone && drawn_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  // Back to the line's start, the new text, the rest of the old one erased.
  std::fprintf(out_, "\r%s\x1b[K", Line(progress, seconds).c_str());
  std::fflush(out_);
  drawn_ = true;
}

void ProgressDisplay::Finish() {
  if (!drawn_) return;
  std::fprintf(out_, "\n");
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace mapgrid::gridtool
