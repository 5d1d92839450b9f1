/*
 * Leaves each match to PathIsUnder and keeps the longest, so the volumes may come in any order.
 */
#include "platform/volumes.h"

namespace kestrawin {

int VolumeIndexOf(const std::vector<MountedVolume>& volumes, std::string_view folder) {
  int best = -1;
  std::size_t best_length = 0;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const std::string& point = volumes[i].mount_point;
    // The strict comparison keeps the earlier of equal mount points.
    if (PathIsUnder(folder, point) && (best < 0 || point.size() > best_length)) {
      best = static_cast<int>(i);
      best_length = point.size();
    }
  }
  return best;
}

}  // namespace kestrawin
