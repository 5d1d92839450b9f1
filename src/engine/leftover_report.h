// How the report tells of the hidden files an interrupted run or put-back left in a folder: one
// block of the folder's path and a line for those cleaned up and one for those left, or nothing
// when there were none.
#pragma once

#include <string>

#include "engine/run_state.h"
#include "platform/folder.h"

namespace kestrawin {

void ReportLeftovers(ReportLines& report, const std::string& folder_path,
                     const LeftoverCount& count, LeftoverAction action);

}  // namespace kestrawin
