/*
 * Shows a chain of folders and the last one's subfolders as indented rows, and moves to another
 * folder when a row is opened. Each change of folder goes through Show, which stores the folder
 * with its listing, rebuilds the rows, refreshes the label and then emits the signal. SetDirectory
 * reads the listing before it enters Show, so a failure leaves the old state whole. A new entry
 * height or font rebuilds the rows from the stored names without reading the disk.
 */
#include "ui/directory_list_box.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <algorithm>

#include "platform/file_ops.h"
#include "platform/folder_enum.h"
#include "platform/in_out_error.h"
#include "platform/working_folder.h"
#include "ui/controls.h"
#include "ui/error_box.h"
#include "ui/path_shortening.h"
#include "ui/pictures.h"
#include "ui/program_text.h"
#include "ui/scroll_bar_style.h"

namespace kestrawin {

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;

// Indents each entry by its level and gives every entry the list's entry height.
class IndentingDelegate : public QStyledItemDelegate {
 public:
  explicit IndentingDelegate(TDirectoryListBox* list) : QStyledItemDelegate(list), list_(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    indented.rect.setLeft(option.rect.left() + Indent() * index.data(kLevelRole).toInt());
    QStyledItemDelegate::paint(painter, indented, index);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += Indent() * index.data(kLevelRole).toInt();
    size.setHeight(list_->EntryHeight());
    return size;
  }

 private:
  // Ten pixels for the standard height of 19; a height of 25 gives 250 / 19 = 13. The floor of 1
  // keeps the levels apart where the division gives 0.
  int Indent() const { return std::max(1, list_->EntryHeight() * 10 / 19); }
  TDirectoryListBox* list_;
};

}  // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {
  // The list, as its parent, deletes the delegate; setItemDelegate itself takes no ownership.
  setItemDelegate(new IndentingDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformItemSizes(true);
  setIconSize(QSize(entry_height_ - 3, entry_height_ - 3));
  UseDarkThumbs(*this);
  std::string start = NormalFolderPath(WorkingFolder());
  std::vector<std::string> subfolders;
  try {
    subfolders = ListSubfolderNames(start);
  } catch (const EInOutError&) {
    // The first step is the root. If that cannot be listed either, the list starts without
    // subfolders instead of failing.
    start = FoldersFromTheRoot(start).front().path;
    try {
      subfolders = ListSubfolderNames(start);
    } catch (const EInOutError&) {
      subfolders.clear();
    }
  }
  Show(start, subfolders);
}

bool TDirectoryListBox::event(QEvent* event) {
  // These are the paint events of the area's own frame; the entries are painted through the
  // viewport, so ending here leaves them alone.
  if (event->type() == QEvent::Paint && PaintFrameAtFractionalRatio(*this)) return true;
  return QListWidget::event(event);
}

void TDirectoryListBox::SetDirectory(const std::string& path) {
  const std::string folder = NormalFolderPath(path);
  if (folder == directory_) return;
  Show(folder, ListSubfolderNames(folder));
}

void TDirectoryListBox::SetDirLabel(TLabel* label) {
  label_ = label;
  UpdateLabel();
}

void TDirectoryListBox::SetEntryHeight(int pixels) {
  asked_entry_height_ = pixels;
  // The asked height is kept apart from the result so that entries can shrink again: 19 asked with
  // a 24-pixel line gives 24, and a later 15-pixel line gives 19.
  entry_height_ = std::max({1, pixels, fontMetrics().height()});
  const int picture = std::max(1, entry_height_ - 3);
  // Must precede Rebuild, because AddEntry makes each icon at the current icon size.
  setIconSize(QSize(picture, picture));
  Rebuild();
}

std::string TDirectoryListBox::EntryPath(int row) const {
  const QListWidgetItem* entry = item(row);
  if (entry == nullptr) return {};
  return entry->data(kPathRole).toByteArray().toStdString();
}

void TDirectoryListBox::AddEntry(const std::string& path, const QString& text, int level,
                                 int picture) {
  auto* entry = new QListWidgetItem(
      FolderIcon(static_cast<FolderPicture>(picture), iconSize().height()), text, this);
  entry->setData(kPathRole, QByteArray::fromStdString(path));
  entry->setData(kLevelRole, level);
}

void TDirectoryListBox::Show(const std::string& folder, std::vector<std::string> subfolders) {
  directory_ = folder;
  subfolders_ = std::move(subfolders);
  Rebuild();
  UpdateLabel();
  // Comes last, so that a listener such as the drive selector's FollowFolder reads the new folder
  // from a finished list.
  emit DirectoryChanged();
}

void TDirectoryListBox::Rebuild() {
  clear();
  // The root, then each folder down to the current one.
  const std::vector<FolderStep> chain = FoldersFromTheRoot(directory_);
  for (std::size_t level = 0; level < chain.size(); ++level) {
    const bool current = level + 1 == chain.size();
    AddEntry(chain[level].path, ToQString(chain[level].name), static_cast<int>(level),
             static_cast<int>(current ? FolderPicture::kCurrent : FolderPicture::kOpen));
  }
  // Taken before the subfolders are added, so this is the current folder's row: for /usr/share the
  // chain fills rows 0 to 2, and the subfolders follow from row 3 at level 3.
  const int current_row = count() - 1;

  std::vector<std::pair<QString, std::string>> sorted;
  for (const std::string& name : subfolders_) sorted.emplace_back(ToQString(name), name);
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    // Names that differ only in case, such as "Src" and "src", fall back to byte order, which
    // keeps their order independent of the listing's.
    const int order = a.first.compare(b.first, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a.second < b.second;
  });
  const std::string prefix = WithTrailingDelimiter(directory_);
  for (const auto& [text, name] : sorted) {
    AddEntry(prefix + name, text, static_cast<int>(chain.size()),
             static_cast<int>(FolderPicture::kClosed));
  }

  setCurrentRow(current_row);
  scrollToItem(item(current_row));
}

void TDirectoryListBox::UpdateLabel() {
  if (label_ == nullptr) return;
  label_->SetCaption(ShortenedPath(ToQString(directory_), QFontMetrics(label_->font()), width()));
}

void TDirectoryListBox::OpenEntry(int row) {
  if (row < 0 || row >= count()) return;
  const std::string path = EntryPath(row);
  Guarded([&] { SetDirectory(path); });
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OpenEntry(currentRow());
    return;
  }
  QListWidget::keyPressEvent(event);
}

void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base class goes first, while the item under the pointer still exists; OpenEntry can
  // rebuild the list and delete every item.
  QListWidget::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton) return;
  if (QListWidgetItem* entry = itemAt(event->position().toPoint())) OpenEntry(row(entry));
}

void TDirectoryListBox::changeEvent(QEvent* event) {
  QListWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) SetEntryHeight(asked_entry_height_);
}

void TDirectoryListBox::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  UpdateLabel();
}

}  // namespace kestrawin
