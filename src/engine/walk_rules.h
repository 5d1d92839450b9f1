// The walk's skip rules for one folder entry, shared by the run and the read-ahead that walks
// before it, so that both make the same decisions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/folder.h"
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

// The folder a followed link to a folder leads the walk to: the folder the link's end names as
// ".", ".." or "/", else the entry it names, when that passes the skip rules, opened by
// `open(holder, name)` (the run's way or a worker's). None when the links lead nowhere, the walk
// does not go there or it cannot be opened; whether it lies within the run's top is asked apart.
template <typename Open>
std::optional<Folder> FolderAtLinkEnd(LinkEnd& end, bool include_subfolders, Open open) {
  if (end.failure != 0) return std::nullopt;
  if (end.name.empty()) return std::move(end.holder);
  if (Classify(end.name, end.kind, include_subfolders) != Visit::kWalk) return std::nullopt;
  return open(std::as_const(end.holder), std::as_const(end.name));
}

}  // namespace kestrawin
