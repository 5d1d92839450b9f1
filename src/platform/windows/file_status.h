// What the Windows platform sources read off an open handle, in the platform's own terms. For
// the platform's own sources only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/file_identity.h"
#include "platform/input_file.h"

namespace kestrawin::win {

// FILETIME's 100-nanosecond steps since 1601 as nanoseconds since 1970, as POSIX counts them (in
// nanoseconds since 1601 the times of today would not fit in 64 bits), and back. 0 stays 0: it
// means "no time" to the calls that set times.
inline constexpr std::int64_t kFileTimeOf1970 = 116444736000000000;
inline std::int64_t Nanoseconds(std::int64_t filetime) {
  return filetime == 0 ? 0 : (filetime - kFileTimeOf1970) * 100;
}
inline std::int64_t FileTimeOf(std::int64_t ns) {
  return ns == 0 ? 0 : ns / 100 + kFileTimeOf1970;
}
inline std::int64_t Nanoseconds(const FILETIME& time) {
  return Nanoseconds(static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime));
}

// The volume's serial number and the file's index on it.
inline FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Whether the open object is a link (a symbolic link or a junction) rather than what it leads to.
// Raises EInOutError.
bool IsLink(HANDLE handle, DWORD attributes);

// Whether reparse data of this tag makes its file a link: the tags of symbolic links and
// junctions, and no tag at all (Wine marks folder links without one).
inline bool IsLinkTag(DWORD tag) {
  return tag == 0 || IsReparseTagNameSurrogate(tag);
}

// The identity of an open object. Raises EInOutError.
FileIdentity IdentityOfHandle(HANDLE handle);

// The stamp of an open file, from what was read off its handle and its change time. Raises
// EInOutError.
FileStamp StampOf(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info);
// The stamp of an open file. Raises EInOutError.
FileStamp StampOfHandle(HANDLE handle);

}  // namespace kestrawin::win
