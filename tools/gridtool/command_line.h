// gridtool's command line on CLI11: the help layout (each command's help
// starts with its usage line as gridtool has always written it), option
// values checked with gridtool's own messages, and CLI11's failures turned
// into gridtool's one-line wrong-use reports.
#pragma once

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

namespace mapgrid::gridtool {

// A wrong use found while parsing; what() is the whole message.
class UsageError : public CLI::ParseError {
 public:
  explicit UsageError(const std::string& message) : CLI::ParseError("UsageError", message, 2) {}
};

// The help of a command: `usage` (one or more "gridtool ..." lines) first,
// then CLI11's list of its options; the top level prints `overview`.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
  std::string make_usage(const CLI::App* app, std::string name) const override;
  std::string make_description(const CLI::App* app) const override;

  // The usage lines of a command, set when it is made.
  static void SetUsage(const CLI::App* app, std::string usage);
  static void SetOverview(std::string overview);
};

// A validator of a decimal option value in [min, max], which reports
// "invalid value for <name>: '<text>' (<range text>)".
CLI::Validator NumberIn(const std::string& name, uint64_t min, uint64_t max, const std::string& rangeText);

// The one-line text of a parse failure ("option --scale needs a value").
std::string ParseFailureText(const CLI::ParseError& error);

}  // namespace mapgrid::gridtool
