// An open folder, and every operation of a run on what lies in it, made relative to the folder:
// listing, opening files and subfolders by name, following links, writing a new copy aside and
// swapping it in. Only the top folder of a run is opened by its path; below it no path is handed
// to the system, so a tree of any depth is reached like any other, and nothing is reached through
// a link unless the link is followed on purpose (FollowLink).
//
// What a swap guarantees (SwapIn): at every instant, after a kill or a power cut as well, each
// content stands whole under its own name. The file's name holds its whole original or its whole
// new content; while it holds the original, the backup name holds what it held before (the older
// backup, or nothing), and the older backup goes only once the file has taken its new content,
// the original then taking the backup name. A file left unchanged for any reason keeps its older
// backup, byte for byte. After the copy has taken the name, the original is looked at once more:
// what another program wrote to it since the swap's test (an append, say) brings it back under
// its name, with everything written, and the copy goes.
//
// What a put-back guarantees (PutBack): the same, the other way. The file's name holds the run's
// content or the original, whole; the backup name holds the original until the name does, and
// only then goes. The run's content, should another program write to it in the instant of the
// swap, comes back under its name, and the backup keeps the original. Its hidden files are
// ".new" names alone: a further name of the original on its way back under the name, or of the
// run's content on its way out; a clean-up removes them, and loses nothing by it (but for what
// another program wrote to the run's content in the instant of the swap, should a crash follow
// in the next, as with a swap that has no further name to look through).
//
// Durability: the new copy is on the disk before it takes the name (its write-back starts while
// it is written, and it is flushed before the swap). The folder's entries are flushed by Sync,
// which the run calls once per folder, after the folder's last swap: a power cut before that may
// bring back the old file, whole, never an empty or partial one.
//
// What a kill or a power cut can leave besides, in the file's folder: hidden files whose names
// come from hidden_name.h, ".kestrawin-<process>-<random>-<serial>" and then
//  - ".new": a new copy that never took its name (whole or partial), or, where the copy did take
//    it without a backup, a further name of the original that was to go;
//  - "-<hash of the file's name>.old": the original on its way to the backup name, either a
//    further name of the file still under its own name, or, once the copy has taken that name,
//    the only one the original has.
// Nothing of value is ever only there while the file and its backup name hold what they held
// before: a ".old" is the only copy of the original only once the name has the new content.
// The next run that replaces in the folder finishes the work (CleanUpLeftovers): the ".new" go,
// and each ".old" goes or takes its backup name. A run holds its own hidden files (open, and on
// POSIX locked) while they are its own, so that no other run takes them for leftovers.
//
// On POSIX the copy is exchanged with the file's name (renameat2) where the file system can, so
// that what the name held is known after the step: had another program replaced the file in the
// gap, its file goes back. Where it cannot (exFAT, network shares, most FUSE file systems), the
// copy is renamed over the name, and a change found after it is undone from the open original. A
// file system without hard links gets a copy of the original under the hidden ".old" name, flushed
// like the new copy, where the others get a link; the guarantees are the same.
//
// On Windows, which has no call that opens a name relative to a folder's handle, the folder keeps
// a handle (so it can be neither removed nor renamed while open) and its full path in the "\\?\"
// form, to which the names of its entries are joined: paths reach the system's limit of 32,767
// characters, and a link on the way to the top folder is followed as in any path the user gives.
// Its swap has no exchange of two names: the original gets a further, hidden name (a hard link,
// ".old" for a backup, ".new" where it serves only the look after the swap; for a backup on a file
// system without hard links, a copy), the original is closed (Windows replaces no name that is
// open), the copy is renamed over the file's name, the original is looked at again through its
// link, and then takes the backup name. Without hard links there is no look after the swap: a
// change made in the instant between the swap's test and its rename stays with the original (the
// backup, or, without one, nothing), as on any such file system. The copy takes the original's
// security descriptor, where the process may set it, and its attributes. Windows replaces no
// read-only file: a read-only name loses the attribute for the rename (a crash at that instant
// leaves the original whole, without the attribute), and the copy, and the backup, take it over.
// The hidden files of a run are held open while they are its own, but a further name of the
// original only until the original is closed for the rename. The folder's entries are flushed
// through a handle that may write; where the folder cannot be opened so, the renames, made
// write-through, are all there is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/aside_file.h"
#include "platform/file_identity.h"
#include "platform/folder_enum.h"
#include "platform/in_out_error.h"
#include "platform/input_file.h"
#include "platform/known_file.h"

namespace kestrawin {

// What became of a swap.
enum class SwapOutcome {
  kSwapped,      // the name holds the new content (and the backup name the original, when asked)
  kFileChanged,  // the file was no longer as it was at its open: nothing changed, the copy is gone
};

// What became of a put-back.
enum class PutBackOutcome {
  kPutBack,        // the name holds the original again, and the backup name is free
  kFileChanged,    // the name no longer holds what the run wrote: nothing changed
  kBackupChanged,  // the backup name no longer holds the original: nothing changed
};

// Raised by a swap whose backup could not take its name. Nothing was changed.
class EBackupFailed : public EInOutError {
 public:
  using EInOutError::EInOutError;
};

struct LinkEnd;
struct FolderOpener;
struct LeftoverClaim;

// What the clean-up after an interrupted run found in a folder.
struct LeftoverCount {
  int cleaned = 0;  // hidden files done with: removed, or an original put under its backup name
  int left = 0;     // hidden files of an interrupted run left where they are
};

enum class LeftoverAction {
  kLookOnly,  // count them, change nothing
  kCleanUp,
};

// Why a folder could not be opened or listed. A want of handles may pass once others are let go;
// every other reason stands.
enum class FolderRefusal { kNone, kOther, kNoHandles };

// What stands under a name in a folder, the name itself if it is a link.
struct EntryStatus {
  FileIdentity identity;
  FileStamp stamp;
  // kAttrDirectory, kAttrArchive (a regular file), kAttrSymLink, or kAttrDevice (anything else).
  std::uint32_t kind = 0;
};

class Folder {
 public:
  Folder() = default;  // not open
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  // Opens the folder at `path` (with or without a trailing delimiter), links followed as for any
  // name the user gives; a path of any length. Empty when it is missing, no folder, or unreadable.
  static std::optional<Folder> OpenPath(const std::string& path);
  // The same, raising EInOutError when the folder cannot be opened: the system's code (2 for a
  // missing folder, 5 when access is refused), 3 for a path that names no folder.
  static Folder OpenPathOrRaise(const std::string& path);

  bool IsOpen() const { return native_ != kClosed; }
  const FileIdentity& Identity() const { return identity_; }

  // Every entry, "." and ".." included, in the file system's order. `wanted`, a set of
  // FileAttribute bits, only decides whether kAttrReadOnly is worked out (a call per file). Empty
  // when the listing cannot be started, and then `refusal`, when given, says why; a listing that
  // fails part-way gives what it had. Not for two threads at once on one folder: it may read from
  // the folder's own handle.
  std::optional<std::vector<FolderEntry>> List(std::uint32_t wanted,
                                               FolderRefusal* refusal = nullptr) const;

  // The subfolder `name`, never through a link. Empty when it is missing, no folder, a link or
  // unreadable, and then `refusal`, when given, says why.
  std::optional<Folder> OpenSubfolder(std::string_view name,
                                      FolderRefusal* refusal = nullptr) const;

  // Opens the regular file `name`, never through a link. Raises EInOutError: 2 when it is missing,
  // 3 when it is a link or the name is too long, 5 when access is refused or it is no regular
  // file (a folder, a pipe, a device: never waited on).
  InputFile OpenFile(std::string_view name) const;

  // Follows the link `name`, and every link it leads to, to what they finally name. `path` is the
  // link's own path, from which the report path of what it leads to is formed. Never raises: when
  // the links lead nowhere, the end's `failure` gives the code an open would have raised (2 for a
  // missing target, 3 for a loop or a path too long, ...) and its holder is not open.
  LinkEnd FollowLink(std::string_view name, std::string_view path) const;

  // What stands under `name` now, a link not followed; empty when nothing does or it cannot be
  // looked at.
  std::optional<EntryStatus> StatusOf(std::string_view name) const;

  // Whether this folder is `outer` or lies somewhere below it.
  bool LiesWithin(const Folder& outer) const;

  // Whether a name of this length can be made in the folder.
  bool NameFits(std::string_view name) const;

  // A new, empty file aside in this folder, to take the place of `like`, with what `like` has
  // (see AsideFile). Raises EInOutError.
  AsideFile CreateAside(const InputFile& like) const;

  // Puts the finished `copy` in the place of the file `name`, in one atomic step, provided the file
  // there is still `original` as it was at its open (the same identity, size, modification and
  // change time), and still has that content once the copy has taken the name; otherwise drops
  // the copy and leaves (or puts back) the file as the other program made it: kFileChanged. With
  // `backup_name`, the original then takes that name, replacing an older file there only once the
  // new content has `name`. Raises EBackupFailed when the backup cannot take its name (a folder
  // stands there, or the name is refused), and EInOutError when the swap fails; either way
  // nothing is changed and the copy is dropped. The copy's status once it has the name is then
  // its SwappedIn(). On Windows, which replaces no name that is open, `original` is closed just
  // before the copy takes its name (closing it again then does nothing); elsewhere it stays open.
  SwapOutcome SwapIn(AsideFile& copy, std::string_view name, InputFile& original,
                     std::optional<std::string_view> backup_name);

  // Puts the file `name` back as it was before the run that rewrote it: the original, kept under
  // `backup_name`, takes the name again in one atomic step, provided the name still holds
  // `written`, the run's new file with its content (HoldsKnownContent), and the backup name
  // `original`; the backup name is then free. A name that holds the original already, its backup
  // name free or a further name of it, is a put-back interrupted after its swap, which this
  // finishes: kPutBack. A file another program writes to in the instant of the swap goes back
  // under its name, the backup keeping the original: kFileChanged. Raises EInOutError when a
  // step fails, having put back what the steps before it changed; a further name of the original
  // that could not be removed at the end stays as the backup, and the call raises.
  PutBackOutcome PutBack(std::string_view name, std::string_view backup_name,
                         const KnownFile& written, const KnownFile& original);

  // The hidden files (hidden_name.h) that interrupted runs left among `listing`, this folder's
  // listing; those of the run under way, and those a running program holds, are not looked at.
  // With kCleanUp each is finished as its run would have finished it, where that is certain:
  //  - a ".new" goes (a new copy that never took its name, or a further name of an original
  //    whose copy took it without a backup);
  //  - a ".old" goes when the name of its file (the one whose name it carries) still holds that
  //    original (the same file, the same bytes, or the swap's ".new" is still there); else the
  //    file has its new content, and the ".old" takes the backup name "Copy of NAME".
  // An earlier version's ".old", whose name tells no file, goes when it is a further name of a
  // file, and takes the backup name of the one file whose backup name is a further name of the
  // file itself (the state a crash of that version's swap left) where that is the only such file
  // and the only such ".old". A ".old" whose file is gone, or whose backup name a folder holds,
  // or whose file cannot be told, is left and counted so. kLookOnly counts them all as left and
  // changes nothing. Never raises; what fails is left.
  LeftoverCount CleanUpLeftovers(const std::vector<FolderEntry>& listing, LeftoverAction action);

  // Whether a swap happened since the last Sync.
  bool HasUnsyncedSwaps() const { return unsynced_swaps_; }
  // Flushes the folder's entries to the disk. Raises EInOutError.
  void Sync();

 private:
  friend struct FolderOpener;  // the system's part
  friend struct LeftoverClaim;
  class Swap;     // the system's part of SwapIn
  class Restore;  // the system's part of PutBack
  static constexpr std::intptr_t kClosed = -1;
  static std::optional<Folder> Adopt(std::intptr_t native);
  LinkEnd FollowLinkOrRaise(std::string_view name, std::string_view path) const;

  std::intptr_t native_ = kClosed;
  FileIdentity identity_;
  bool unsynced_swaps_ = false;
};

// Where a chain of links ends.
struct LinkEnd {
  // The folder that holds what the links name; for a link that names a folder as ".", ".." or
  // "/", that folder itself.
  Folder holder;
  // Its name in `holder`; empty in the case above.
  std::string name;
  // What it is: kAttrDirectory, kAttrArchive (a regular file) or kAttrDevice (anything else).
  std::uint32_t kind = 0;
  // Its path for the report: each link's text as it stands, joined to the path of the folder that
  // holds that link when the text is relative.
  std::string path;
  // 0, or the code of the failure that ended the way (the holder is not open then).
  int failure = 0;
  // Whether the links lead to nothing at all: a missing target, a link to itself or a loop, a
  // path through a file or too long, rather than to something that could not be reached.
  bool LeadsNowhere() const { return failure == kFileNotFound || failure == kPathNotFound; }
};

}  // namespace kestrawin
