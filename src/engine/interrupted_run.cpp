// What a run does with the hidden files an interrupted run left in the folders it walks.
#include <string>

#include "engine/replace_engine.h"
#include "platform/folder.h"
#include "platform/folder_enum.h"

namespace kestrawin {

namespace {

std::string HiddenFiles(int count) {
  return std::to_string(count) + (count == 1 ? " hidden file" : " hidden files");
}

}  // namespace

void ReplaceEngine::CleanUpAfterInterruptedRun(Folder& folder, const std::string& folder_path,
                                               const std::vector<FolderEntry>& listing) {
  const LeftoverCount count = folder.CleanUpLeftovers(
      listing, DisplayOnly ? LeftoverAction::kLookOnly : LeftoverAction::kCleanUp);
  if (count.cleaned == 0 && count.left == 0) return;
  constexpr std::string_view kIndent = "     ";
  ReportMemo->Append(folder_path);
  if (count.cleaned > 0) {
    ReportMemo->AppendJoined(kIndent,
                             "Cleaned up after an interrupted run: " + HiddenFiles(count.cleaned));
  }
  if (count.left > 0) {
    ReportMemo->AppendJoined(kIndent, (DisplayOnly ? "Left by an interrupted run: "
                                                   : "Left in place after an interrupted run: ") +
                                          HiddenFiles(count.left));
  }
  ReportMemo->Append("");
}

}  // namespace kestrawin
