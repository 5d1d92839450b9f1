// What one run keeps besides the run state: the compiled mask, the prepared replacement, the
// run's top folder (links that lead outside it are passed over), the folders on the current path
// (to end link loops) and the files rewritten so far (so that no file is rewritten twice, by
// whatever name it is reached).
#pragma once

#include <optional>
#include <unordered_set>
#include <vector>

#include "engine/block_search.h"
#include "engine/held_report.h"
#include "engine/replace_in_line.h"
#include "platform/file_identity.h"
#include "platform/file_mask.h"
#include "platform/folder.h"
#include "platform/text_reader.h"

namespace kestrawin {

struct RunContext {
  RunContext(const RunState& state, const CodePage& code_page)
      : replacer(state.FindText, state.ReplaceText, state.ReplaceFlags, code_page),
        search(replacer) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  std::optional<FileMask> mask;  // compiled when the first file reaches the mask test
  // One of each for the run: their memory is allocated once, not per file.
  TextReader reader;
  HeldReport held;
  LineReplacer replacer;
  BlockSearch search;
  const Folder* top = nullptr;  // the folder the run started in, while it is walked
  std::vector<FileIdentity> folders_on_path;
  std::unordered_set<FileIdentity, FileIdentityHash> rewritten;
};

}  // namespace kestrawin
