// Window controls for the settings tests: plain values with the window's initial state, a log of
// every change in the order it was made, and a folder list that refuses the folders it is told to.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/in_out_error.h"
#include "settings/settings_controls.h"

namespace kestrawin {

class FakeSettingsControls : public SettingsControls {
 public:
  std::string drive = "/";
  std::string directory = "/initial/working";
  std::string find = "Test";
  std::string replace = "Replaced";
  std::string mask = "T*.txt";
  bool recurse = true;
  bool match_case = false;
  bool backup = true;
  int action = 0;
  int line_change = 1;

  // A drive that can be entered besides "/", the root: a test on Windows sets the letter of its
  // folder's drive.
  char reachable_drive = '/';
  std::set<std::string> refused_folders;
  // One entry per setter call: "<what>=<value>".
  std::vector<std::string> log;

  std::string DriveLetter() const override { return drive; }
  // "/" and the reachable drive are already shown; any other character names a drive that cannot be
  // entered, which the selector holds all the same.
  void ApplyDriveLetter(char letter) override {
    log.push_back("drive=" + std::string(1, letter));
    if (letter == '/' || letter == reachable_drive) return;
    drive = std::string(1, letter);
    throw EInOutError(21);
  }

  std::string Directory() const override { return directory; }
  void ApplyDirectory(const std::string& path) override {
    log.push_back("directory=" + path);
    if (refused_folders.contains(path)) throw EInOutError(kPathNotFound);
    directory = path;
  }

  std::string FindText() const override { return find; }
  void SetFindText(const std::string& text) override { Set("find", find, text); }
  std::string ReplaceText() const override { return replace; }
  void SetReplaceText(const std::string& text) override { Set("replace", replace, text); }
  std::string MaskText() const override { return mask; }
  void SetMaskText(const std::string& text) override { Set("mask", mask, text); }

  bool Recurse() const override { return recurse; }
  void SetRecurse(bool checked) override { Set("recurse", recurse, checked); }
  bool MatchCase() const override { return match_case; }
  void SetMatchCase(bool checked) override { Set("match_case", match_case, checked); }
  bool Backup() const override { return backup; }
  void SetBackup(bool checked) override { Set("backup", backup, checked); }

  int ActionIndex() const override { return action; }
  void SetActionIndex(int index) override { Set("action", action, index); }
  int LineChangeIndex() const override { return line_change; }
  void SetLineChangeIndex(int index) override { Set("line_change", line_change, index); }

 private:
  void Set(const char* what, std::string& field, const std::string& value) {
    log.push_back(std::string(what) + "=" + value);
    field = value;
  }
  void Set(const char* what, bool& field, bool value) {
    log.push_back(std::string(what) + "=" + (value ? "1" : "0"));
    field = value;
  }
  void Set(const char* what, int& field, int value) {
    log.push_back(std::string(what) + "=" + std::to_string(value));
    field = value;
  }
};

}  // namespace kestrawin
