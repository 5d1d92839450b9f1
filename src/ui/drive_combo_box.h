// The drive selector: a list, not editable, of the mounted volumes, each with a picture of its
// kind. It is linked to the folder list: choosing a volume (with the mouse, or an arrow key with
// the list closed) moves the folder list to it (on Windows to the drive's current folder, as the
// system resolves "d:"; elsewhere to its mount point) unless the list already shows a folder on
// that volume, and every change of the folder list's folder selects the volume that holds it. Its
// drive letter is the platform's (DriveLetterOf): the drive's letter on Windows; on a system
// without drive letters "/" for every volume, and any other letter given to it is held (and so
// saved again) but names no drive that can be entered.
#pragma once

#include <QComboBox>
#include <string>
#include <vector>

#include "platform/volumes.h"

namespace kestrawin {

class TDirectoryListBox;

class TDriveComboBox : public QComboBox {
  Q_OBJECT
 public:
  TDriveComboBox(QWidget* parent, std::vector<MountedVolume> volumes);

  void SetDirList(TDirectoryListBox* list);

  // Whether a line of the selector's font, and an entry's picture, stand at their full height in
  // the field that shows the chosen entry.
  bool LineFits() const;

  // The letter held, as a text of one character: the selected volume's, unless another was
  // applied since a volume was last selected.
  std::string DriveLetter() const { return std::string(1, letter_); }
  // The letter held already changes nothing. Any other letter is held from now on; a letter that
  // no volume has raises EInOutError with code 15 (a drive that does not exist). Otherwise the
  // folder list moves to that drive unless it shows a folder on it already, and a drive that
  // cannot be entered raises the folder list's failure (21 for a drive without its medium).
  void ApplyDriveLetter(char letter);

  // The volume that holds `folder`: the one whose mount point is the longest that contains it.
  int VolumeIndexOf(const std::string& folder) const;
  // The text an entry shows: the volume's name and, by kind, nothing (removable), the network
  // path in lower case (a network volume that has one), or else the label in lower case between
  // square brackets; a volume with no label shows its name alone, without empty brackets.
  static QString EntryText(const MountedVolume& volume);

 private:
  void Choose(int index);
  void FollowFolder();
  bool ListShowsDrive(char letter) const;

  std::vector<MountedVolume> volumes_;
  TDirectoryListBox* list_ = nullptr;
  char letter_ = '/';
};

}  // namespace kestrawin
