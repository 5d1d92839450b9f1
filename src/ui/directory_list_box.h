// The folder list: its current folder as a full path (the folder a run starts in), shown as the
// root ("/", or a drive's "C:\" on Windows), the folders down to the current one, and the current
// folder's subfolders sorted without regard to letter case (hidden ones are not listed: on POSIX
// the names that begin with "."). The paths and listings are the platform's (folder_path.h,
// folder_enum.h). A single
// click or an arrow key only moves the highlight; a double click or Enter opens the highlighted
// entry. After every change of the current folder the linked label shows its path, shortened to
// the list's width.
#pragma once

#include <QListWidget>
#include <string>
#include <vector>

#include "platform/folder_path.h"

namespace kestrawin {

class TLabel;

class TDirectoryListBox : public QListWidget {
  Q_OBJECT
 public:
  // Starts in the process's working folder (its root when that cannot be listed).
  explicit TDirectoryListBox(QWidget* parent);

  // A NormalFolderPath: a root, or an absolute path without a trailing delimiter, in the file
  // system's bytes.
  const std::string& Directory() const { return directory_; }
  // Moves into `path` (absolute, or relative to the working folder; a trailing delimiter is
  // accepted).
  // A path that names the current folder changes nothing. Raises EInOutError, and keeps the
  // current folder, when the folder does not exist or cannot be listed.
  void SetDirectory(const std::string& path);

  void SetDirLabel(TLabel* label);
  // An entry is `pixels` high, or as high as a line of the list's font when that is more.
  void SetEntryHeight(int pixels);
  int EntryHeight() const { return entry_height_; }

  // The full path an entry opens.
  std::string EntryPath(int row) const;

 signals:
  void DirectoryChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void OpenEntry(int row);
  void Show(const std::string& folder, std::vector<std::string> subfolders);
  void Rebuild();
  void UpdateLabel();
  void AddEntry(const std::string& path, const QString& text, int level, int picture);

  std::string directory_;
  std::vector<std::string> subfolders_;
  TLabel* label_ = nullptr;
  int asked_entry_height_ = 19;
  int entry_height_ = 19;
};

}  // namespace kestrawin
