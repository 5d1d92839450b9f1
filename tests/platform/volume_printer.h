// Volumes as test failures show them: every field, readable.
#pragma once

#include <ostream>

#include "platform/volumes.h"

namespace kestrawin {

inline void PrintTo(const MountedVolume& volume, std::ostream* out) {
  static const char* const kKinds[] = {"removable", "fixed", "network", "CD-ROM", "RAM disk"};
  *out << "{" << volume.mount_point << ", " << kKinds[static_cast<int>(volume.kind)] << ", label \""
       << volume.label << "\", network path \"" << volume.network_path << "\"}";
}

}  // namespace kestrawin
