// The main window, TForm1, whose one instance bears the object name "Form1": the 22 controls placed
// from the layout table, the handlers of its events, each run inside the guard that shows a failure
// in the error box, the settings loaded at creation and saved at every close, and the run's host:
// it pumps the window's events while the engine walks (at every folder, and now and then between
// and inside files), keeps Go! and every choice unavailable for the length of a run, so that the
// run does what the window showed at Go!, and offers Stop (and Esc) meanwhile. DisplayOnly follows
// the Actions group from before the window is first shown. Each replace run keeps its record
// beside the settings file, and the report pane's menu (report_menu.h) puts the last one back.
#pragma once

#include <QElapsedTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/replace_engine.h"
#include "platform/volumes.h"
#include "settings/settings_controls.h"
#include "ui/layout.h"
#include "ui/report_menu.h"

class QShortcut;

namespace kestrawin {

class TButton;
class TCheckBox;
class TDirectoryListBox;
class TDriveComboBox;
class TEdit;
class TLabel;
class TMemo;
class TPanel;
class TRadioGroup;
class TStaticText;

struct WindowOptions {
  // Pixels per inch to lay the window out for; 0 takes the primary screen's logical density.
  double density = 0;
  // The settings file; empty takes SettingsFilePath().
  std::string settings_path;
  // The drive selector's volumes; empty takes the volumes mounted on this system.
  std::vector<MountedVolume> volumes;
};

// What the footer's click does with the help page's address, and the report's items with a file
// or folder; tests put their own in place.
using UrlOpener = std::function<void(const QUrl&)>;
void SetUrlOpener(UrlOpener opener);

// What "Save report as…" asks for the file to write: its path, or empty when the user cancels;
// tests put their own in place.
using SaveAsAsker = std::function<QString(QWidget* parent, const QString& suggested)>;
void SetSaveAsAsker(SaveAsAsker asker);

class TForm1 : public QWidget, public ReplaceEngine, public SettingsControls {
  Q_OBJECT
 public:
  explicit TForm1(WindowOptions options = {});
  ~TForm1() override;

  // The controls, in the order in which the window creates them.
  TStaticText* StaticText1;
  TPanel* Panel1;
  TLabel* Label2;
  TLabel* Label3;
  TDriveComboBox* DriveComboBox1;
  TMemo* Memo1;
  TDirectoryListBox* DirectoryListBox1;
  TLabel* Label1;
  TEdit* FindStrEdt;
  TLabel* Label4;
  TEdit* ReplaceStrEdt;
  TCheckBox* RecurseBox;
  TCheckBox* MatchCaseBox;
  TRadioGroup* ActionRGrp;
  TLabel* Label5;
  TEdit* MaskEdt;
  TButton* GoBtn;
  TLabel* Label6;
  TLabel* DirLbl;
  TMemo* Memo2;
  TCheckBox* BackupBox;
  TRadioGroup* LineRGrp;
  // Shown only while a run is under way.
  TButton* StopBtn;
  TLabel* StatusLbl;

  // The event handlers. Each is called inside the guard.
  // Opens the help page; also on F1.
  void StaticText1Click();
  void GoBtnClick();
  void ActionRGrpClick();
  void FormActivate();
  void FormCreate();
  // Saves the settings; false (the failure shown) when the save failed.
  bool FormClose();
  // The report pane's items (report_menu.h). Puts back the last replace run (also on its keys);
  // when it cannot be put back, the status line says why.
  void PutBackClick();
  // Writes the report as shown to a file the user picks: each line in the system's code page,
  // followed by CR LF, the file replaced in one step.
  void SaveReportClick();

  const LayoutScale& Scale() const { return scale_; }

  // SettingsControls.
  std::string DriveLetter() const override;
  void ApplyDriveLetter(char letter) override;
  std::string Directory() const override;
  void ApplyDirectory(const std::string& path) override;
  std::string FindText() const override;
  void SetFindText(const std::string& text) override;
  std::string ReplaceText() const override;
  void SetReplaceText(const std::string& text) override;
  std::string MaskText() const override;
  void SetMaskText(const std::string& text) override;
  bool Recurse() const override;
  void SetRecurse(bool checked) override;
  bool MatchCase() const override;
  void SetMatchCase(bool checked) override;
  bool Backup() const override;
  void SetBackup(bool checked) override;
  int ActionIndex() const override;
  void SetActionIndex(int index) override;
  int LineChangeIndex() const override;
  void SetLineChangeIndex(int index) override;

 protected:
  void PumpMessages() override;
  void BetweenFiles() override;
  void InsideFile() override;

  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class MemoReport;
  class RunIndicator;

  void CreateControls(std::vector<MountedVolume> volumes);
  QWidget* ControlNamed(std::string_view name) const;
  // The controls whose values a run takes at Go!: unavailable for the length of a run.
  std::vector<QWidget*> ChoiceControls() const;
  void PlaceControls();
  void ArrangeClientArea();
  void ApplyFonts();
  void SetTabOrder();
  void ConnectHandlers();
  QSize OpeningOuterSize() const;
  void FitToFrameAndCentre();
  void StopRun();
  void ShowProgress();
  // A one-line note in the status line while no run is under way: what a quiet outcome leaves
  // unsaid.
  void ShowNote(const QString& note);
  void HideNote();
  // Names a remembered drive or folder that could not be opened in the report (`what` then the
  // path as the report shows paths), besides the error box's message, which names no path.
  void ReportNotOpened(std::string_view what, const std::string& path);
  void NoteAfterRun();
  void ConnectReportMenu();
  void NameControlsByCaptions();
  QMargins FrameMargins() const;

  WindowOptions options_;
  LayoutScale scale_;
  std::string settings_path_;
  std::unique_ptr<MemoReport> report_;
  std::unique_ptr<ReportMenu> report_menu_;
  QShortcut* escape_ = nullptr;
  QShortcut* help_ = nullptr;
  QShortcut* put_back_keys_ = nullptr;
  // The frame the window was last fitted with: the window manager adds its frame only after the
  // first show, and the window is fitted again then.
  QMargins fitted_frame_;
  QElapsedTimer since_pump_;
  QElapsedTimer since_repaint_;
  QElapsedTimer since_progress_;
  bool activated_ = false;
  bool shown_ = false;
  // Closing: a save that failed once abandons the close; a second failure in a row closes all
  // the same, so the user is never kept in the program.
  int failed_saves_ = 0;
  bool close_after_run_ = false;
  bool closing_ = false;
};

}  // namespace kestrawin
