// The clean-up after an interrupted run, alike on every system (the system's part:
// LeftoverClaim, in posix/folder.cpp and windows/folder.cpp).
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/folder.h"
#include "platform/folder_enum.h"
#include "platform/hidden_name.h"
#include "platform/leftover_claim.h"

namespace kestrawin {

namespace {

constexpr std::size_t kCompareBlock = 256 * 1024;

// Whether two open files hold the same bytes; empty when they cannot be read.
std::optional<bool> SameBytes(const InputFile& a, const InputFile& b) {
  try {
    if (a.StampNow().size != b.StampNow().size) return false;
    std::vector<char> one(kCompareBlock), two(kCompareBlock);
    for (std::int64_t at = 0;;) {
      const std::size_t got = a.ReadAt(at, one.data(), one.size());
      if (b.ReadAt(at, two.data(), two.size()) != got) return false;
      if (got == 0) return true;
      if (!std::equal(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(got), two.begin())) {
        return false;
      }
      at += static_cast<std::int64_t>(got);
    }
  } catch (const EInOutError&) {
    return std::nullopt;
  }
}

// Whether the listing's entry is a visible file, by its name and kind as listed.
bool IsVisibleFile(const FolderEntry& entry) {
  return !entry.name.empty() && entry.name.front() != '.' &&
         !(entry.attributes & (kAttrDirectory | kAttrSymLink));
}

// The file of the listing whose name the ".old" name carries.
const FolderEntry* FileOfKeptOriginal(const HiddenName& hidden,
                                      const std::vector<FolderEntry>& listing) {
  if (!hidden.file_hash) return nullptr;
  for (const FolderEntry& entry : listing) {
    if (IsVisibleFile(entry) && FileNameHash(entry.name) == *hidden.file_hash) return &entry;
  }
  return nullptr;
}

// Finishes a ".old": true when it is done with, false when it is left.
bool FinishKeptOriginal(const Folder& folder, LeftoverClaim& claim, const HiddenName& hidden,
                        const std::vector<FolderEntry>& listing) {
  const FolderEntry* file = FileOfKeptOriginal(hidden, listing);
  if (file == nullptr) return false;
  const std::optional<EntryStatus> now = folder.StatusOf(file->name);
  if (!now || now->kind != kAttrArchive) return false;
  const FileIdentity kept = claim.file.Identity();
  // A further name of the file as it stands: the swap never took its name.
  if (now->identity == kept) return claim.Remove();
  // The swap's copy still stands aside (a file of its own, not this original after an exchange):
  // it never took the name, which still holds the original.
  const std::optional<EntryStatus> copy = folder.StatusOf(hidden.NewOfSameSwap());
  if (copy && copy->identity != kept) return claim.Remove();
  std::optional<bool> same;
  try {
    const InputFile named = folder.OpenFile(file->name);
    same = SameBytes(claim.file, named);
  } catch (const EInOutError&) {
  }
  if (!same) return false;
  if (*same) return claim.Remove();
  // The name holds the new content: the original takes the backup name, as the swap would have.
  const std::string backup = BackupNameOf(file->name);
  const std::optional<EntryStatus> there = folder.StatusOf(backup);
  if (there && there->kind == kAttrDirectory) return false;
  if (there && there->identity == kept) return claim.Remove();
  return claim.RenameOver(backup);
}

// The visible files of the listing, by what stands under their names now.
std::vector<std::pair<const FolderEntry*, EntryStatus>> VisibleFiles(
    const Folder& folder, const std::vector<FolderEntry>& listing) {
  std::vector<std::pair<const FolderEntry*, EntryStatus>> files;
  for (const FolderEntry& entry : listing) {
    if (!IsVisibleFile(entry)) continue;
    const std::optional<EntryStatus> now = folder.StatusOf(entry.name);
    if (now && now->kind == kAttrArchive) files.emplace_back(&entry, *now);
  }
  return files;
}

// Finishes an earlier version's ".old", whose name tells no file. That version's swap gave the
// original a further name, exchanged it with the backup name, then gave the copy the file's name:
// a crash left the ".old" a further name of a file (it goes), or, between the exchange and the
// copy taking the name, the older backup of the one file whose backup name had become a further
// name of the file itself (it goes back there). That is certain only where one such ".old" and
// one such file are in the folder.
bool FinishEarlierKeptFile(const Folder& folder, LeftoverClaim& claim,
                           const std::vector<FolderEntry>& listing, int earlier_kept) {
  const FileIdentity kept = claim.file.Identity();
  const auto files = VisibleFiles(folder, listing);
  const FolderEntry* backed_by_itself = nullptr;
  int backed_by_themselves = 0;
  for (const auto& [entry, status] : files) {
    if (status.identity == kept) return claim.Remove();
    const std::optional<EntryStatus> backup = folder.StatusOf(BackupNameOf(entry->name));
    if (backup && backup->identity == status.identity) {
      backed_by_itself = entry;
      ++backed_by_themselves;
    }
  }
  if (earlier_kept != 1 || backed_by_themselves != 1) return false;
  return claim.RenameOver(BackupNameOf(backed_by_itself->name));
}

}  // namespace

LeftoverCount Folder::CleanUpLeftovers(const std::vector<FolderEntry>& listing,
                                       LeftoverAction action) {
  std::vector<std::pair<const FolderEntry*, HiddenName>> kept_originals, copies;
  for (const FolderEntry& entry : listing) {
    if (entry.attributes & (kAttrDirectory | kAttrSymLink)) continue;
    std::optional<HiddenName> hidden = ReadHiddenName(entry.name);
    if (!hidden || OfRunUnderWay(*hidden)) continue;
    auto& found = hidden->role == HiddenName::Role::kOld ? kept_originals : copies;
    found.emplace_back(&entry, std::move(*hidden));
  }
  const int earlier_kept =
      static_cast<int>(std::count_if(kept_originals.begin(), kept_originals.end(),
                                     [](const auto& found) { return found.second.run.empty(); }));
  LeftoverCount count;
  // The ".old" first: whether the ".new" of its swap still stands tells what became of it.
  for (const auto& group : {&kept_originals, &copies}) {
    for (const auto& [entry, hidden] : *group) {
      std::optional<LeftoverClaim> claim = LeftoverClaim::Take(*this, entry->name);
      if (!claim) continue;
      bool done = false;
      if (action == LeftoverAction::kCleanUp) {
        if (hidden.role == HiddenName::Role::kNew) {
          done = claim->Remove();
        } else if (hidden.run.empty()) {
          done = FinishEarlierKeptFile(*this, *claim, listing, earlier_kept);
        } else {
          done = FinishKeptOriginal(*this, *claim, hidden, listing);
        }
      }
      ++(done ? count.cleaned : count.left);
    }
  }
  if (count.cleaned > 0) unsynced_swaps_ = true;
  return count;
}

}  // namespace kestrawin
