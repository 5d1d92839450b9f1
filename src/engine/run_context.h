// What one run keeps besides the run state: the compiled mask, the run's own scan tools and held
// report, the run's top folder (links that lead outside it are passed over), the folders on the
// current path (to end link loops), the files rewritten so far (so that no file is rewritten
// twice, by whatever name it is reached), and the read-ahead, when the run has one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/done_files.h"
#include "engine/file_rewriter.h"
#include "engine/held_report.h"
#include "engine/read_ahead.h"
#include "platform/file_identity.h"
#include "platform/file_mask.h"
#include "platform/folder.h"

namespace kestrawin {

struct RunContext {
  RunContext(const RunState& state, const CodePage& code_page) : tools(state, code_page) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  std::optional<FileMask> mask;  // compiled when the first file reaches the mask test
  ScanTools tools;
  HeldReport held;
  const Folder* top = nullptr;  // the folder the run started in, while it is walked
  std::vector<FileIdentity> folders_on_path;
  DoneFiles rewritten;
  std::unique_ptr<ReadAhead> read_ahead;  // none: the run does every file itself
};

}  // namespace kestrawin
