// A seam for tests, which every system call of the platform layer passes through: it can make the
// N-th call of one kind fail with a chosen error, run a test's action just before it, and record
// every change the calls make to the file system, so that failure paths and crashes can be driven
// and modelled on any file system. Error numbers are POSIX errno values on every system; on
// Windows the failed call reports the program's code for it (InOutCodeFromErrno), the Windows
// error that the message is written for. Unarmed, each check costs a load and a branch. Safe to use
// from several threads; arming and recording are for one test at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kestrawin {

enum class FaultSite {
  kOpen,      // opening a file or folder, duplicating a handle
  kRead,      // reading a file, listing a folder
  kWrite,     // writing or truncating a file
  kSync,      // flushing a file or folder to the disk, starting its write-back
  kClose,     // closing a handle
  kRename,    // renaming, also over an existing name or in exchange with it
  kLink,      // making a hard link
  kUnlink,    // deleting a name
  kStat,      // asking for a file's or folder's status
  kChmod,     // setting permission bits, attributes, owner or times
  kReadLink,  // reading a symbolic link (or a junction)
  kLock,      // taking or giving back a lock on a file
  kCount,
};

// The kind's name as tests print it ("open", "read", ...).
const char* FaultSiteName(FaultSite site);

// The system error number that the current call at `site` must fail with, or 0 to go on. Counts
// the call, and runs an action armed for it first.
int InjectedFault(FaultSite site);

// From now on, the `nth` call (1-based) at `site` fails with `error_number`; counts start at 0.
void ArmFault(FaultSite site, int nth, int error_number);
// From now on, `action` runs just before the `nth` call at `site`, which then goes on as usual;
// counts start at 0.
void ArmAction(FaultSite site, int nth, std::function<void()> action);
// No more faults or actions; the counts stay readable until the next Arm or ResetFaultCounts.
void DisarmFaults();
void ResetFaultCounts();
// How many calls at `site` were counted since the last reset.
int FaultCallCount(FaultSite site);
// Whether the fault or action armed last was delivered: its call came and failed, or the action
// ran.
bool FaultDelivered();

// What a file system may lack, for tests of the ways round it.
enum FileSystemFeature : unsigned {
  kHardLinks = 1,     // a further name for a file (exFAT, FAT and most network shares have none)
  kNameExchange = 2,  // two names swapped in one step (Linux's renameat2 on ext4, xfs, btrfs...)
};
// From now on, until it is called again, each call that needs one of the features in `missing`
// (a set of FileSystemFeature) fails as on a file system without it: a hard link with EPERM, an
// exchange of two names with EINVAL. 0 gives every feature back.
void SimulateFileSystemWithout(unsigned missing);
// Whether the seam makes `feature` missing now.
bool SimulatedMissing(FileSystemFeature feature);

// One change to the file system that a call made, as a crash model needs it. Objects are named by
// their identity (device and inode numbers joined in one string), folders and files alike.
struct FileSystemChange {
  enum class Kind {
    kCreate,      // a new file `name` in `folder`, object `file`
    kWrite,       // `bytes` written to `file` at `offset`
    kTruncate,    // `file` cut to `offset` bytes
    kDataSync,    // the content of `file` is on the disk
    kRename,      // `name` in `folder` takes the name `to_name` in `to_folder`, replacing what was
    kExchange,    // `name` in `folder` and `to_name` in `to_folder` swap places
    kLink,        // `file`, named `name` in `folder`, gains the name `to_name` in `to_folder`
    kUnlink,      // the name `name` in `folder` goes
    kFolderSync,  // the entries of `folder` are on the disk
  };
  Kind kind = Kind::kCreate;
  std::string folder, name, to_folder, to_name, file;
  std::int64_t offset = 0;
  std::string bytes;
};
using ChangeRecorder = std::function<void(const FileSystemChange&)>;
// Every change that a call makes from now on is handed to `recorder`; an empty one stops that.
void SetChangeRecorder(ChangeRecorder recorder);
bool RecordingChanges();
void RecordChange(const FileSystemChange& change);

}  // namespace kestrawin
