// Opening a grid database for reading (see source_database.h).
#include "tools/gridtool/source_database.h"

#include <cerrno>

#include "baseutil/platform.h"

namespace mapgrid::gridtool {

namespace {

bool IsUrl(const std::string& where) {
  return where.rfind("http://", 0) == 0 || where.rfind("https://", 0) == 0;
}

}  // namespace

std::string SourceDatabase::Name() const {
  std::string name = source ? source->Describe() : "";
  if (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  return name;
}

Outcome OpenSourceDatabase(const std::string& where, SourceDatabase& database) {
  if (IsUrl(where))
    return Outcome::WrongUse("'" + where + "': this build reads grid databases from local directories only");
  if (!Platform_IsDirectory(where.c_str()))
    return Outcome::WrongUse("no grid directory '" + where + "': " +
                             (Platform_PathExists(where.c_str()) ? "it is not a directory" : "it does not exist"));
  database.source = install::OpenLocalSource(where);

  if (Status status = database.catalogue.Load(*database.source); !status.ok())
    return Outcome::Failure(Explain(status));
  if (!database.catalogue.problems().empty())
    return Outcome::Failure(Explain(database.catalogue.problems().front().status));
  if (database.catalogue.empty()) return Outcome::Failure("no grid catalogue in '" + database.Name() + "'");

  std::vector<unsigned char> text;
  const Status regions = database.source->ReadWhole("regions.txt", text);
  if (!regions.ok() && regions.cause() != ENOENT) return Outcome::Failure(Explain(regions));
  database.hasRegionList = regions.ok();
  database.regions = RegionList::Parse(std::string(text.begin(), text.end()));
  return Outcome::Ok();
}

}  // namespace mapgrid::gridtool
