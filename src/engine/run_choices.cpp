/*
 * Maps the two radio-group indexes onto a run's choices by starting from the fallback values and
 * overriding them for particular indexes.
 */
#include "engine/run_choices.h"

namespace kestrawin {

ItemChoices ChoicesOfItems(int action_index, int line_index) {
  ItemChoices choices{RunAction::kReplaceThroughout, LineChange::kFirstOccurrence};
  if (action_index == 0) choices.action = RunAction::kDisplayOnly;
  if (action_index == 1) choices.action = RunAction::kReplaceFirstChangedLine;
  if (line_index == 1) choices.line_change = LineChange::kEveryOccurrence;
  return choices;
}

}  // namespace kestrawin
