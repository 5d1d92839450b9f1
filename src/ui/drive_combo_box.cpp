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

void TDriveComboBox::FollowFolder() {
  if (list_ == nullptr) return;
  letter_ = '/';
  setCurrentIndex(VolumeIndexOf(list_->Directory()));
}

void TDriveComboBox::ApplyDriveLetter(char letter) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  if (lower == letter_ && currentIndex() >= 0) return;
  letter_ = lower;
  if (lower == '/') return;
  throw EInOutError(kInvalidDrive);
}

// A choice of the user's: the folder list moves to the volume unless it shows a folder on it
// already. When the volume cannot be entered, the failure is shown; the selector keeps the
// chosen entry and the folder list its folder.
void TDriveComboBox::Choose(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= volumes_.size()) return;
  letter_ = '/';
  if (list_ == nullptr || VolumeIndexOf(list_->Directory()) == index) return;
  const std::string point = volumes_[static_cast<std::size_t>(index)].mount_point;
  Guarded([&] { list_->SetDirectory(point); });
  if (currentIndex() != index) setCurrentIndex(index);
}

}  // namespace kestrawin
