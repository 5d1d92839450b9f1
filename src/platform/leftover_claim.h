// What the clean-up after an interrupted run (Folder::CleanUpLeftovers) asks of each system: a
// hidden file held so that no running program holds it meanwhile, and the two ways it can go.
// For the platform's own sources only.
#pragma once

#include <optional>
#include <string>

#include "platform/folder.h"
#include "platform/input_file.h"

namespace kestrawin {

struct LeftoverClaim {
  // The regular file `name` in `folder`, open and held; empty when it is gone, no regular file,
  // or held by a running program (on POSIX its lock, on Windows any open handle), or when that
  // cannot be told.
  static std::optional<LeftoverClaim> Take(const Folder& folder, const std::string& name);

  LeftoverClaim(LeftoverClaim&&) noexcept = default;
  LeftoverClaim& operator=(LeftoverClaim&&) noexcept = default;
  ~LeftoverClaim();

  // The name goes; false when it could not.
  bool Remove();
  // The file takes the name `target` in the same folder, replacing what stands there; false when
  // it could not.
  bool RenameOver(const std::string& target);

  InputFile file;
  std::string name;
  const Folder* folder = nullptr;

 private:
  LeftoverClaim() = default;
};

}  // namespace kestrawin
