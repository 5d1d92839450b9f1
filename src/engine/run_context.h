// What one run keeps besides the run state: the compiled mask, the prepared replacement, the
// folders on the current path (to end link loops) and the files rewritten so far (so that no file
// is rewritten twice, by whatever name it is reached).
#pragma once

#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "engine/block_search.h"
#include "engine/replace_in_line.h"
#include "platform/file_mask.h"
#include "platform/file_ops.h"
#include "platform/text_reader.h"

namespace kestrawin {

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& id) const noexcept {
    return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
  }
};

struct RunContext {
  RunContext(const RunState& state, const CodePage& code_page)
      : replacer(state.FindText, state.ReplaceText, state.ReplaceFlags, code_page),
        search(replacer) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  std::optional<FileMask> mask;  // compiled when the first file reaches the mask test
  TextReader reader;             // one for the run: its block is allocated once, not per file
  LineReplacer replacer;
  BlockSearch search;
  std::vector<FileIdentity> folders_on_path;
  std::unordered_set<FileIdentity, FileIdentityHash> rewritten;
};

}  // namespace kestrawin
