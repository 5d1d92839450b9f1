#include "ui/drive_combo_box.h"

#include <QStyleOptionComboBox>
#include <cctype>

#include "platform/in_out_error.h"
#include "ui/directory_list_box.h"
#include "ui/error_box.h"
#include "ui/pictures.h"
#include "ui/program_text.h"

namespace kestrawin {

namespace {

// The system's code for a drive that does not exist.
constexpr int kInvalidDrive = 15;

}  // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent, std::vector<MountedVolume> volumes)
    : QComboBox(parent), volumes_(std::move(volumes)) {
  setEditable(false);
  const int picture = std::max(8, fontMetrics().height() - 2);
  setIconSize(QSize(picture, picture));
  for (const MountedVolume& volume : volumes_) {
    addItem(VolumeIcon(volume.kind, picture), EntryText(volume));
  }
  connect(this, &QComboBox::activated, this, &TDriveComboBox::Choose);
}

QString TDriveComboBox::EntryText(const MountedVolume& volume) {
  const QString name = ToQString(VolumeName(volume));
  if (volume.kind == VolumeKind::kRemovable) return name;
  if (volume.kind == VolumeKind::kNetwork && !volume.network_path.empty()) {
    return name + u' ' + ToQString(volume.network_path).toLower();
  }
  // A volume without a label shows its name alone: empty brackets would look like a fault.
  if (volume.label.empty()) return name;
  return name + QStringLiteral(" [") + ToQString(volume.label).toLower() + u']';
}

bool TDriveComboBox::LineFits() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  return std::max(fontMetrics().height(), iconSize().height()) <= field.height();
}

void TDriveComboBox::SetDirList(TDirectoryListBox* list) {
  list_ = list;
  connect(list_, &TDirectoryListBox::DirectoryChanged, this, &TDriveComboBox::FollowFolder);
  FollowFolder();
}

int TDriveComboBox::VolumeIndexOf(const std::string& folder) const {
  return kestrawin::VolumeIndexOf(volumes_, folder);
}

// Whether the folder list shows a folder on the drive of that letter.
bool TDriveComboBox::ListShowsDrive(char letter) const {
  const int shown = list_ == nullptr ? -1 : VolumeIndexOf(list_->Directory());
  return shown >= 0 && DriveLetterOf(volumes_[static_cast<std::size_t>(shown)]) == letter;
}

void TDriveComboBox::FollowFolder() {
  if (list_ == nullptr) return;
  const int index = VolumeIndexOf(list_->Directory());
  if (index >= 0) letter_ = DriveLetterOf(volumes_[static_cast<std::size_t>(index)]);
  setCurrentIndex(index);
}

void TDriveComboBox::ApplyDriveLetter(char letter) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  if (lower == letter_ && currentIndex() >= 0) return;
  letter_ = lower;
  int index = -1;
  for (std::size_t i = 0; i < volumes_.size() && index < 0; ++i) {
    if (DriveLetterOf(volumes_[i]) == lower) index = static_cast<int>(i);
  }
  if (index < 0) throw EInOutError(kInvalidDrive);
  // On success the folder list's change selects the drive; on failure the selector goes on
  // showing the drive it showed, holding the new letter.
  if (ListShowsDrive(lower) || list_ == nullptr) return;
  list_->SetDirectory(EntryFolderOf(volumes_[static_cast<std::size_t>(index)]));
}

// A choice of the user's: the folder list moves to the drive unless it shows a folder on it
// already. When the drive cannot be entered, the failure is shown; the selector keeps the chosen
// entry and the folder list its folder.
void TDriveComboBox::Choose(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= volumes_.size()) return;
  const MountedVolume& volume = volumes_[static_cast<std::size_t>(index)];
  letter_ = DriveLetterOf(volume);
  if (list_ == nullptr || VolumeIndexOf(list_->Directory()) == index) return;
  Guarded([&] { list_->SetDirectory(EntryFolderOf(volume)); });
  if (currentIndex() != index) setCurrentIndex(index);
  letter_ = DriveLetterOf(volume);
}

}  // namespace kestrawin
