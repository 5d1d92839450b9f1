// What one run is asked to do, in the engine's own terms, and the one mapping from the window's
// radio-group items onto them, which the window and kestrawin-run share.
#pragma once

#include <string>

namespace kestrawin {

// What a run does with the files it finds.
enum class RunAction {
  kDisplayOnly,              // report every line that would change; write nothing
  kReplaceFirstChangedLine,  // change only the first line of each file that changes
  kReplaceThroughout,        // change every line that changes
};

// How much of one line the replacement changes.
enum class LineChange {
  kFirstOccurrence,
  kEveryOccurrence,
};

// The controls' values that a run captures at its start.
struct RunChoices {
  std::string folder;        // the folder list's current folder
  std::string mask;          // MaskEdt
  std::string find_text;     // FindStrEdt
  std::string replace_text;  // ReplaceStrEdt
  bool recurse = true;       // RecurseBox
  bool match_case = false;   // MatchCaseBox
  bool backup = true;        // BackupBox
  RunAction action = RunAction::kDisplayOnly;
  LineChange line_change = LineChange::kEveryOccurrence;
};

// What the Actions group's and the "On each line" group's item indexes stand for.
struct ItemChoices {
  RunAction action;
  LineChange line_change;
};

// Actions item 0 is display only, 1 the first changed line of each file, 2 and every other index
// (-1, no item) replace throughout; line item 1 is every occurrence, every other index the first.
ItemChoices ChoicesOfItems(int action_index, int line_index);

}  // namespace kestrawin
