/*
 * Turns the drives that Windows reports into the volumes that the drive selector lists.
 * MountedVolumes hands the system calls, bundled as DriveFacts, to SelectDrives, which filters,
 * fills in and sorts the drives and learns about them only through those functions, so other facts
 * can take their place. The naming functions and PathIsUnder work from text alone, without asking
 * the system.
 */
#include "platform/windows/drive_list.h"

#include <windows.h>
#include <winnetwk.h>

#include <algorithm>
#include <optional>

#include "platform/code_page.h"
#include "platform/failure.h"
#include "platform/windows/wide_text.h"

namespace kestrawin {

namespace {

constexpr char LowerLetter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The drive's letter in lower case, or 0 when the root names no drive a to z.
char LetterOf(const std::string& root) {
  const char letter = root.empty() ? '\0' : LowerLetter(root[0]);
  return letter >= 'a' && letter <= 'z' && root.size() >= 2 && root[1] == ':' ? letter : '\0';
}

std::optional<VolumeKind> KindOf(DriveType type) {
  switch (type) {
    case DriveType::kRemovable:
      return VolumeKind::kRemovable;
    case DriveType::kFixed:
      return VolumeKind::kFixed;
    case DriveType::kRemote:
      return VolumeKind::kNetwork;
    case DriveType::kCdRom:
      return VolumeKind::kCdRom;
    case DriveType::kRamDisk:
      return VolumeKind::kRamDisk;
    // The values 0 and 1 end here, and SelectDrives then leaves the drive out.
    default:
      return std::nullopt;
  }
}

// A text from the system that the code page cannot hold is shown as far as it can be: a label is
// only shown, never used as a path.
std::string ShownText(std::wstring_view text) {
  try {
    return NarrowText(text);
  } catch (const Exception&) {
    const std::u16string wide(text.begin(), text.end());
    return CodePage::System().FromUtf16(wide);
  }
}

std::vector<std::string> SystemRoots() {
  // The first call, given no room, returns the units needed, closing null included. The roots
  // "C:\" and "D:\" need 9; the second call then returns 8, and the loop visits 0 and 4 and stops
  // at 8.
  std::wstring buffer(GetLogicalDriveStringsW(0, nullptr), L'\0');
  const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
  // A length beyond the buffer means that the list grew between the two calls.
  if (length == 0 || length > buffer.size()) return {};
  std::vector<std::string> roots;
  for (std::size_t at = 0; at < length && buffer[at] != L'\0';) {
    const std::size_t end = buffer.find(L'\0', at);
    roots.push_back(ShownText(std::wstring_view(buffer).substr(at, end - at)));
    at = end + 1;
  }
  return roots;
}

// The cast holds only while DriveType keeps the numbers of GetDriveTypeW.
DriveType SystemTypeOf(const std::string& root) {
  return static_cast<DriveType>(GetDriveTypeW(WideText(root).c_str()));
}

std::string SystemLabelOf(const std::string& root) {
  // No "insert a disk" box for a drive without its medium: the call just fails.
  DWORD old_mode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
  wchar_t label[MAX_PATH + 1] = {};
  const BOOL read = GetVolumeInformationW(WideText(root).c_str(), label, MAX_PATH + 1, nullptr,
                                          nullptr, nullptr, nullptr, 0);
  SetThreadErrorMode(old_mode, nullptr);
  return read ? ShownText(label) : std::string();
}

std::string SystemConnectionOf(const std::string& drive) {
  std::wstring remote(MAX_PATH, L'\0');
  // The second attempt uses the size that ERROR_MORE_DATA left in length; a path that outgrows
  // this too gives an empty text.
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD length = static_cast<DWORD>(remote.size());
    const DWORD result = WNetGetConnectionW(WideText(drive).c_str(), remote.data(), &length);
    if (result == NO_ERROR) return ShownText(remote.c_str());
    if (result != ERROR_MORE_DATA) return {};
    remote.assign(length, L'\0');
  }
  return {};
}

}  // namespace

std::vector<MountedVolume> SelectDrives(const DriveFacts& facts) {
  std::vector<std::pair<char, MountedVolume>> drives;
  for (const std::string& root : facts.roots()) {
    const char letter = LetterOf(root);
    if (letter == '\0') continue;
    const std::optional<VolumeKind> kind = KindOf(facts.type_of(root));
    if (!kind) continue;
    MountedVolume volume{root, *kind, {}, {}};
    if (*kind == VolumeKind::kNetwork) {
      volume.network_path = facts.connection_of(std::string{letter, ':'});
    }
    // A network drive's label is read only when no connection was found for it.
    if (*kind != VolumeKind::kRemovable && volume.network_path.empty()) {
      volume.label = facts.label_of(root);
    }
    drives.emplace_back(letter, std::move(volume));
  }
  // A letter reported twice keeps its order of report.
  std::stable_sort(drives.begin(), drives.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<MountedVolume> volumes;
  for (auto& drive : drives) volumes.push_back(std::move(drive.second));
  return volumes;
}

DriveFacts SystemDriveFacts() {
  // The order must match the fields of DriveFacts: the last two share a signature, so the compiler
  // would not notice a swap.
  return {SystemRoots, SystemTypeOf, SystemLabelOf, SystemConnectionOf};
}

std::vector<MountedVolume> MountedVolumes() {
  return SelectDrives(SystemDriveFacts());
}

std::string VolumeName(const MountedVolume& volume) {
  const char letter = LetterOf(volume.mount_point);
  return letter == '\0' ? volume.mount_point : std::string{letter, ':'};
}

char DriveLetterOf(const MountedVolume& volume) {
  return LetterOf(volume.mount_point);
}

std::string EntryFolderOf(const MountedVolume& volume) {
  const char letter = LetterOf(volume.mount_point);
  return letter == '\0' ? volume.mount_point : std::string{letter, ':'};
}

bool PathIsUnder(std::string_view path, std::string_view mount_point) {
  if (path.size() < mount_point.size()) return false;
  for (std::size_t i = 0; i < mount_point.size(); ++i) {
    if (LowerLetter(path[i]) != LowerLetter(mount_point[i])) return false;
  }
  // A mount point ending in a delimiter has matched whole components already. Otherwise the next
  // character decides: "C:\database" against "C:\data" meets 'b' and fails. The size comparison
  // comes first so that path is not read past its end.
  const bool ends_folder =
      !mount_point.empty() && (mount_point.back() == '\\' || mount_point.back() == '/');
  return ends_folder || path.size() == mount_point.size() || path[mount_point.size()] == '\\' ||
         path[mount_point.size()] == '/';
}

}  // namespace kestrawin
