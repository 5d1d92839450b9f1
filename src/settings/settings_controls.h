// What the settings load and save need of the window's controls. Texts are 8-bit text in the
// system's code page. The window implements this; tests use a fake.
#pragma once

#include <string>

namespace kestrawin {

class SettingsControls {
 public:
  virtual ~SettingsControls() = default;

  // The drive selector's letter as a text of one character ("/" for the root on POSIX).
  virtual std::string DriveLetter() const = 0;
  // Applies a drive letter (the first character of the stored value): nothing when the selector
  // holds it already; otherwise the selector holds it from now on (a later save writes it) and,
  // unless the folder list already shows a folder on that drive, the list moves to it. Raises
  // EInOutError when the drive cannot be entered.
  virtual void ApplyDriveLetter(char letter) = 0;

  // The folder list's current folder, as a full path.
  virtual std::string Directory() const = 0;
  // Moves the folder list into `path` (with or without a trailing separator); the drive selector
  // follows. Raises EInOutError, and the list keeps its folder, when it cannot be entered.
  virtual void ApplyDirectory(const std::string& path) = 0;

  virtual std::string FindText() const = 0;
  virtual void SetFindText(const std::string& text) = 0;
  virtual std::string ReplaceText() const = 0;
  virtual void SetReplaceText(const std::string& text) = 0;
  virtual std::string MaskText() const = 0;
  virtual void SetMaskText(const std::string& text) = 0;

  virtual bool Recurse() const = 0;
  virtual void SetRecurse(bool checked) = 0;
  virtual bool MatchCase() const = 0;
  virtual void SetMatchCase(bool checked) = 0;
  virtual bool Backup() const = 0;
  virtual void SetBackup(bool checked) = 0;

  // Radio group indexes: -1 for no item, which the Actions group never holds (it takes -1 as its
  // first item). Setting another existing item runs the group's click handler (ActionRGrpClick for
  // the Actions group); -1 or the same index runs none. The caller brings the value into range
  // first.
  virtual int ActionIndex() const = 0;
  virtual void SetActionIndex(int index) = 0;
  virtual int LineChangeIndex() const = 0;
  virtual void SetLineChangeIndex(int index) = 0;
};

}  // namespace kestrawin
