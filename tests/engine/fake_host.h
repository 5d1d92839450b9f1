// A host for the engine in tests: collects the report lines and lets a test act at every message
// pump (flip the Actions group, ask for a stop, start a second run) and once each file read ahead
// is read, before it is checked (change the file; on the reading thread).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/replace_engine.h"
#include "platform/code_page.h"

namespace kestrawin::testing {

class CollectedReport : public ReportLines {
 public:
  void Clear() override { lines.clear(); }
  void Append(std::string_view line) override { lines.emplace_back(line); }
  // All lines, each followed by "\n".
  std::string Text() const {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }
  std::vector<std::string> lines;
};

class FakeHost : public ReplaceEngine {
 public:
  explicit FakeHost(const CodePage& code_page = CodePage::ByName("UTF-8"))
      : ReplaceEngine(code_page) {}

  // Runs as the window does: the Actions group's index sets DisplayOnly first.
  void RunWith(const RunChoices& choices) {
    ActionRGrpClick(choices.action);
    Run(choices, report);
  }

  std::function<void(FakeHost&)> on_pump;
  std::function<void()> on_between_files;
  std::function<void(const std::string& path)> on_file_read_ahead;
  int pumps = 0;
  CollectedReport report;

 protected:
  void PumpMessages() override {
    ++pumps;
    if (on_pump) on_pump(*this);
  }
  void BetweenFiles() override {
    if (on_between_files) on_between_files();
  }
  void FileReadAhead(const std::string& path) override {
    if (on_file_read_ahead) on_file_read_ahead(path);
  }
};

// The choices of a run over `folder`, display-only unless the Actions group's item index says
// otherwise (2: replace throughout).
inline RunChoices Choices(const std::string& folder, const std::string& find,
                          const std::string& replace, const std::string& mask,
                          int action_index = 0) {
  RunChoices choices;
  choices.folder = folder;
  choices.find_text = find;
  choices.replace_text = replace;
  choices.mask = mask;
  choices.action = ChoicesOfItems(action_index, 1).action;
  return choices;
}

}  // namespace kestrawin::testing
