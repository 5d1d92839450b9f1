/*
 * Words the counts from a folder's cleanup as one block of report lines, keeping no state between
 * calls.
 */
#include "engine/leftover_report.h"

#include "engine/report_path.h"

namespace kestrawin {

namespace {

std::string HiddenFiles(int count) {
  // Only 1 takes the singular; both callers pass counts above zero.
  return std::to_string(count) + (count == 1 ? " hidden file" : " hidden files");
}

}  // namespace

void ReportLeftovers(ReportLines& report, const std::string& folder_path,
                     const LeftoverCount& count, LeftoverAction action) {
  // Returning before the path is appended keeps folders without leftovers out of the report.
  if (count.cleaned == 0 && count.left == 0) return;
  report.Append(ReportPath(folder_path));
  if (count.cleaned > 0) {
    report.AppendJoined(kBodyIndent,
                        "Cleaned up after an interrupted run: " + HiddenFiles(count.cleaned));
  }
  if (count.left > 0) {
    // The action changes only the wording here, not the count.
    report.AppendJoined(kBodyIndent, (action == LeftoverAction::kLookOnly
                                          ? "Left by an interrupted run: "
                                          : "Left in place after an interrupted run: ") +
                                         HiddenFiles(count.left));
  }
  // The empty line sets this block apart from the next.
  report.Append("");
}

}  // namespace kestrawin
