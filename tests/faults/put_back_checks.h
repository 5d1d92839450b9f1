// What a put-back of a replace run with backups may leave in the run's tree, at any instant and
// once it went through: each file holds its whole original or its whole change, and while it holds
// its change its backup name holds its whole original; once it went through, every file holds its
// original and every backup name is free.
#pragma once

#include <set>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "faults/swept_files.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {

enum class PutBackStage { kUnderWay, kFinished };

// `allowed`: the names of the tree besides the files and their backups (folders with "/"). Under
// way, hidden files may stand beside them.
inline void CheckPutBackTree(const TempTree& tree, std::span<const FileCase> files,
                             std::set<std::string> allowed, PutBackStage stage,
                             const std::string& where) {
  const bool finished = stage == PutBackStage::kFinished;
  for (const FileCase& f : files) {
    allowed.insert(f.name);
    if (!tree.Exists(f.name)) {
      ADD_FAILURE() << where << ": " << f.name << " is missing";
      continue;
    }
    const std::string now = tree.Read(f.name);
    EXPECT_TRUE(now == f.before || (!finished && now == f.after))
        << where << ": " << f.name << " holds '" << now << "'";
    const std::string copy = BackupOf(f.name);
    const bool changed_by_the_run = f.before != f.after;
    if (!tree.Exists(copy)) {
      EXPECT_FALSE(changed_by_the_run && now == f.after) << where << ": " << copy << " is gone";
      continue;
    }
    allowed.insert(copy);
    EXPECT_TRUE(changed_by_the_run && !finished) << where << ": " << copy << " is left";
    EXPECT_EQ(tree.Read(copy), f.before) << where << ": " << copy;
  }
  for (const std::string& name : tree.List()) {
    if (IsHidden(name) && !finished) continue;
    EXPECT_EQ(allowed.count(name), 1u) << where << ": stray " << name;
  }
}

}  // namespace kestrawin::testing
