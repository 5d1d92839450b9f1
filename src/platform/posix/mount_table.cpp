/*
 * Turns the text of the system's mount table into the list of volumes to present, the root first.
 * The text is parsed into entries, entries on the same mount point are merged, those not backed by
 * a device or a network share are dropped, and the rest are given a kind and a label. Parsing
 * works on its argument alone, and selection asks about devices and folders only through the
 * callbacks in VolumeFacts. MountedVolumes joins both to the running system.
 */
#include "platform/posix/mount_table.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>

namespace kestrawin {

namespace {

namespace fs = std::filesystem;

// Undoes the table's escapes: a backslash and three octal digits stand for one byte.
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto is_octal = [&](std::size_t at) {
      return at < field.size() && field[at] >= '0' && field[at] <= '7';
    };
    // "\040" gives 4 << 3 = 32, a space. A backslash without three octal digits after it is copied
    // as it stands.
    if (field[i] == '\\' && is_octal(i + 1) && is_octal(i + 2) && is_octal(i + 3)) {
      out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The views point into `line`, so they are valid only as long as its text. A run of blanks counts
// as one separator and gives no empty field.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    if (pos > start) fields.push_back(line.substr(start, pos - start));
  }
  return fields;
}

bool IsNetworkType(std::string_view type) {
  static constexpr std::array<std::string_view, 12> kTypes = {
      "nfs",   "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs",
      "sshfs", "afs",  "ceph", "9p",   "davfs", "fuse.glusterfs"};
  return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The first match wins, so the order matters: an optical drive whose device is also flagged
// removable stays kCdRom, and no device is looked up for a network mount.
VolumeKind KindOf(const MountEntry& mount, const VolumeFacts& facts) {
  if (IsNetworkType(mount.fs_type)) return VolumeKind::kNetwork;
  if (mount.fs_type == "iso9660" || mount.fs_type == "udf" || StartsWith(mount.source, "/dev/sr"))
    return VolumeKind::kCdRom;
  if (StartsWith(mount.source, "/dev/ram") || StartsWith(mount.source, "/dev/zram"))
    return VolumeKind::kRamDisk;
  if (facts.is_removable && facts.is_removable(mount.source)) return VolumeKind::kRemovable;
  return VolumeKind::kFixed;
}

// The network test comes first because the source of such a mount, such as "host:/share", does not
// start with "/dev/". Kernel file systems such as proc have no device as source and drop out here.
bool IsRealFileSystem(const MountEntry& mount) {
  if (IsNetworkType(mount.fs_type)) return true;
  return StartsWith(mount.source, "/dev/") && mount.fs_type != "squashfs";
}

MountedVolume VolumeOf(const MountEntry& mount, const VolumeFacts& facts) {
  MountedVolume volume{mount.mount_point, KindOf(mount, facts), {}, {}};
  if (volume.kind == VolumeKind::kNetwork) {
    volume.network_path = mount.source;
  } else if (volume.kind != VolumeKind::kRemovable && facts.label_of) {
    volume.label = facts.label_of(mount.source);
  }
  return volume;
}

// A file that cannot be opened gives an empty string, which DeviceIsRemovable takes as "no flag
// here".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Labels in /dev/disk/by-label are written with \xHH escapes.
std::string UnescapeLabel(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      const std::string hex(name.substr(i + 2, 2));
      char* end = nullptr;
      const long value = std::strtol(hex.c_str(), &end, 16);
      // Both characters must have been read as hex; otherwise the backslash is copied like any
      // other character.
      if (end == hex.c_str() + 2) {
        out += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    out += name[i];
  }
  return out;
}

std::string CanonicalOrSelf(const std::string& path) {
  std::error_code error;
  const fs::path resolved = fs::canonical(path, error);
  return error ? path : resolved.native();
}

// The device is resolved first, since /sys/class/block knows only kernel names, not links to them.
// The first folder that has the flag decides, and a device that cannot be found counts as not
// removable.
bool DeviceIsRemovable(const std::string& device) {
  if (!StartsWith(device, "/dev/")) return false;
  const std::string name = fs::path(CanonicalOrSelf(device)).filename().native();
  std::error_code error;
  const fs::path node = fs::canonical("/sys/class/block/" + name, error);
  if (error) return false;
  // A partition has no flag of its own; its disk, one folder up, has.
  for (const fs::path& folder : {node, node.parent_path()}) {
    const std::string flag = ReadFile((folder / "removable").native());
    if (!flag.empty()) return flag[0] == '1';
  }
  return false;
}

// The entries of by-label are links to devices, so both sides are resolved before they are
// compared. An error while listing ends the search with an empty label.
std::string LabelOfDevice(const std::string& device) {
  std::error_code error;
  const std::string wanted = CanonicalOrSelf(device);
  for (fs::directory_iterator it("/dev/disk/by-label", error), end; !error && it != end;
       it.increment(error)) {
    if (CanonicalOrSelf(it->path().native()) == wanted) {
      return UnescapeLabel(it->path().filename().native());
    }
  }
  return {};
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

std::vector<MountEntry> ParseMountTable(std::string_view table) {
  std::vector<MountEntry> mounts;
  std::size_t start = 0;
  while (start < table.size()) {
    std::size_t end = table.find('\n', start);
    if (end == std::string_view::npos) end = table.size();
    // The line is split before its fields are unescaped, so an escaped blank in a mount point does
    // not cut the field in two.
    const std::vector<std::string_view> fields = Fields(table.substr(start, end - start));
    if (fields.size() >= 3) {
      mounts.push_back({Unescape(fields[0]), Unescape(fields[1]), Unescape(fields[2])});
    }
    start = end + 1;
  }
  return mounts;
}

std::vector<MountedVolume> SelectVolumes(const std::vector<MountEntry>& mounts,
                                         const VolumeFacts& facts) {
  // A later mount on the same point covers an earlier one.
  std::map<std::string, MountEntry> by_point;
  // Depends on `mounts` keeping the table's order. The map also sorts the volumes by mount point.
  for (const MountEntry& mount : mounts) by_point[mount.mount_point] = mount;

  std::vector<MountedVolume> volumes;
  const auto root = by_point.find("/");
  // The root is listed even when its entry is missing or has no real device, as with an overlay;
  // it is then a fixed volume without a label.
  volumes.push_back(root != by_point.end() && IsRealFileSystem(root->second)
                        ? VolumeOf(root->second, facts)
                        : MountedVolume{"/", VolumeKind::kFixed, {}, {}});
  for (const auto& [point, mount] : by_point) {
    if (point == "/" || point.empty() || point[0] != '/' || !IsRealFileSystem(mount)) continue;
    // Leaves out a mount placed on a single file.
    if (facts.is_folder && !facts.is_folder(point)) continue;
    volumes.push_back(VolumeOf(mount, facts));
  }
  return volumes;
}

VolumeFacts SystemVolumeFacts() {
  return {DeviceIsRemovable, LabelOfDevice, IsFolder};
}

std::vector<MountedVolume> MountedVolumes() {
  return SelectVolumes(ParseMountTable(ReadFile("/proc/self/mounts")), SystemVolumeFacts());
}

std::string VolumeName(const MountedVolume& volume) {
  return volume.mount_point;
}

char DriveLetterOf(const MountedVolume&) {
  return '/';
}

std::string EntryFolderOf(const MountedVolume& volume) {
  return volume.mount_point;
}

// Compares whole names: "/mnt/a" holds "/mnt/a" and "/mnt/a/x" but not "/mnt/ab". The root needs
// its own case because its mount point already ends in the slash looked for below.
bool PathIsUnder(std::string_view path, std::string_view mount_point) {
  if (mount_point == "/") return !path.empty() && path[0] == '/';
  if (!StartsWith(path, mount_point)) return false;
  return path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

}  // namespace kestrawin
