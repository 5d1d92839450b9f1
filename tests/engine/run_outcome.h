// What a run of the engine in tests left, to compare two runs over trees made alike: its report,
// with the tree's root named "<root>", and the content of every file of the tree.
#pragma once

#include <map>
#include <string>

#include "engine/fake_host.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {

struct RunOutcome {
  std::string report;
  std::map<std::string, std::string> files;
  friend bool operator==(const RunOutcome&, const RunOutcome&) = default;
};

inline RunOutcome OutcomeOf(const TempTree& tree, const FakeHost& host) {
  RunOutcome outcome;
  outcome.report = host.report.Text();
  for (std::size_t at; (at = outcome.report.find(tree.Root())) != std::string::npos;) {
    outcome.report.replace(at, tree.Root().size(), "<root>");
  }
  for (const std::string& name : tree.List()) {
    if (name.back() != '/') outcome.files[name] = tree.Read(name);
  }
  return outcome;
}

}  // namespace kestrawin::testing
