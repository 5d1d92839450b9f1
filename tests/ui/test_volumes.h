// The volumes and paths of the system the window tests run on, so that one test reads the same on
// every system: the test volume, at the top of the system's temporary folder ("/" on POSIX, "C:\"
// on Windows); paths that a test spells with "/" in the system's own form; and a second volume
// with a folder of the test's own on it.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <QDir>
#include <QString>
#include <filesystem>
#include <string>

#include "platform/folder_path.h"
#include "platform/path_delimiter.h"
#include "platform/volumes.h"
#include "support/new_folder.h"

namespace kestrawin::testing {

// Whether this system has drive letters: the second volume is a drive of its own there.
inline bool HasDriveLetters() {
  return PathDelimiter() == '\\';
}

// The top of the volume that holds the temporary folder, as the folder list spells it: "/", or
// "C:\".
inline std::string TestVolumeRoot() {
  const QString temporary = QDir::toNativeSeparators(QDir::tempPath());
  return HasDriveLetters() ? temporary.left(3).toUpper().toStdString() : std::string("/");
}

inline MountedVolume TestVolume() {
  return {TestVolumeRoot(), VolumeKind::kFixed, ""};
}

// The letter by which the selector and the settings name the test volume: '/' or 'c'.
inline std::string TestDriveLetter() {
  return std::string(1, DriveLetterOf(TestVolume()));
}

// `path`, written with "/" between names as on POSIX, in the system's own form: a leading "/"
// stands for the test volume's root, every other "/" for the system's delimiter. "/alpha/beta" is
// "C:\alpha\beta" on Windows; ".../gamma" is "...\gamma".
inline QString SystemPath(QString path) {
  const QString root = QString::fromStdString(TestVolumeRoot());
  if (path.startsWith(u'/')) path = root + path.mid(1);
  return path.replace(u'/', QLatin1Char(PathDelimiter()));
}
inline std::string SystemPath(const std::string& path) {
  return SystemPath(QString::fromStdString(path)).toStdString();
}

// A folder path that Qt gives ("C:/Users/ann/Temp/kw-1") as the folder list holds it.
inline std::string ListPath(const QString& qt_path) {
  return NormalFolderPath(QDir::toNativeSeparators(qt_path).toStdString());
}

// Makes the folder `path`, whose name begins with ".", and makes it hidden as the system knows
// it: on POSIX by its name alone, on Windows by its hidden attribute.
inline bool MakeHiddenFolder(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::create_directories(path, error) || error) return false;
#ifdef _WIN32
  return SetFileAttributesW(std::filesystem::path(path).c_str(), FILE_ATTRIBUTE_HIDDEN) != 0;
#else
  return true;
#endif
}

// A volume that the selector lists but that cannot be entered: on POSIX a mount point that is
// not there (made of `posix_mount_point`); on Windows drive U:, which no test machine has.
inline MountedVolume MissingVolume(const std::string& posix_mount_point, VolumeKind kind) {
  return {HasDriveLetters() ? std::string("U:\\") : posix_mount_point, kind, ""};
}

// What the error box says when such a volume is chosen: the folder is not found on POSIX; on
// Windows the drive's root path is not.
inline QString MissingVolumeMessage() {
  return HasDriveLetters() ? "Invalid filename." : "File not found.";
}

// The second volume of a test, of the kind given: on POSIX a folder of the test's own that stands
// for a mounted volume; on Windows the drive T:, which the build's Wine prefix maps to a folder of
// its own (`subst T: FOLDER` does the same on Windows), with a folder of the test's own on it.
class SecondVolume {
 public:
  // `posix_mount_point`: the folder that is the volume on POSIX (made when missing).
  SecondVolume(const std::string& posix_mount_point, VolumeKind kind, std::string label)
      : volume_{HasDriveLetters() ? std::string("T:\\") : posix_mount_point, kind,
                std::move(label)} {
    if (HasDriveLetters()) {
      own_ = NewFolderIn(volume_.mount_point, "kw-").string();
    } else {
      own_ = posix_mount_point;
      std::filesystem::create_directories(own_);
    }
  }
  ~SecondVolume() {
    std::error_code ignored;
    if (HasDriveLetters()) std::filesystem::remove_all(own_, ignored);
  }
  SecondVolume(const SecondVolume&) = delete;
  SecondVolume& operator=(const SecondVolume&) = delete;

  const MountedVolume& Volume() const { return volume_; }
  // The folder that choosing the volume in the selector leads to: its mount point on POSIX, the
  // drive's current folder on Windows.
  std::string EntryFolder() const { return NormalFolderPath(EntryFolderOf(volume_)); }
  // A folder of the test's own on the volume, for its files: the mount point itself on POSIX.
  const std::string& OwnFolder() const { return own_; }

 private:
  MountedVolume volume_;
  std::string own_;
};

}  // namespace kestrawin::testing
