#include "engine/walk_rules.h"

#include "platform/ascii_case.h"
#include "platform/folder_enum.h"

namespace kestrawin {

Visit Classify(std::string_view name, std::uint32_t attributes, bool include_subfolders) {
  if (name.empty()) return Visit::kPassOver;
  // Recycle-bin folders of every Windows generation.
  if (name.size() == 8 && StartsWithIgnoringAsciiCase(name, "RECYCLED")) return Visit::kPassOver;
  if (StartsWithIgnoringAsciiCase(name, "$RECYCLE")) return Visit::kPassOver;
  // ".", ".." and every other dot name.
  if (name.front() == '.') return Visit::kPassOver;
  if (attributes & kAttrVolumeId) return Visit::kPassOver;
  // The backups the rewriter leaves, and folders so named.
  if (StartsWithIgnoringAsciiCase(name, "COPY OF ")) return Visit::kPassOver;
  if (attributes & kAttrDirectory) {
    return include_subfolders ? Visit::kWalk : Visit::kPassOver;
  }
  // A pipe, socket or device is no text file: reading one could block or have effects.
  if (attributes & kAttrDevice) return Visit::kPassOver;
  return Visit::kFile;
}

}  // namespace kestrawin
