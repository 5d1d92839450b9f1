// What a run does with the hidden files an interrupted run left in the folders it walks.
#include <string>

#include "engine/leftover_report.h"
#include "engine/replace_engine.h"
#include "platform/folder.h"
#include "platform/folder_enum.h"

namespace kestrawin {

void ReplaceEngine::CleanUpAfterInterruptedRun(Folder& folder, const std::string& folder_path,
                                               const std::vector<FolderEntry>& listing) {
  const LeftoverAction action = DisplayOnly ? LeftoverAction::kLookOnly : LeftoverAction::kCleanUp;
  ReportLeftovers(*ReportMemo, folder_path, folder.CleanUpLeftovers(listing, action), action);
}

}  // namespace kestrawin
