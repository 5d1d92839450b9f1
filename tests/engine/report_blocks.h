// Splits a run's report into its file blocks, so that tests can compare reports of folders whose
// listing order the file system decides.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kestrawin::testing {

struct SplitReport {
  std::map<std::string, std::vector<std::string>> blocks;  // path -> the block's other lines
  std::vector<std::string> summary;
};

// A block is its path line, its entries and the empty line that closes it; the summary is what
// follows the last block.
inline SplitReport Split(const std::vector<std::string>& lines) {
  SplitReport split;
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string& line = lines[i];
    if (line.rfind("Files scanned: ", 0) == 0 || line == "Search interrupted") break;
    std::vector<std::string>& block = split.blocks[line];
    for (++i; i < lines.size() && !lines[i].empty(); ++i) block.push_back(lines[i]);
    ++i;  // the empty line
  }
  for (; i < lines.size(); ++i) split.summary.push_back(lines[i]);
  return split;
}

}  // namespace kestrawin::testing
