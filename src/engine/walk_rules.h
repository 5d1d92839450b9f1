// The walk's skip rules for one folder entry, shared by the run and the read-ahead that walks
// before it, so that both make the same decisions.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/folder_enum.h"

namespace kestrawin {

enum class Visit { kPassOver, kWalk, kFile };

// What the walk asks a folder's listing for. Read-only is not asked for: it is listed anyway, and
// finding it out costs a call per file.
inline constexpr std::uint32_t kWalkListed = kAttrAnyFile & ~kAttrReadOnly;

// The skip rules, in their order; the first that applies decides. `attributes` are the entry's
// FileAttribute bits; a link is classified by its own name first, and then by the name and kind
// of what it leads to.
Visit Classify(std::string_view name, std::uint32_t attributes, bool include_subfolders);

}  // namespace kestrawin
