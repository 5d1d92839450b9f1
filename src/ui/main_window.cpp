#include "ui/main_window.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>
#include <QtMath>

#include "engine/put_back.h"
#include "engine/report_path.h"
#include "platform/code_page.h"
#include "platform/failure.h"
#include "platform/file_ops.h"
#include "platform/path_delimiter.h"
#include "platform/program_path.h"
#include "platform/scope_exit.h"
#include "platform/user_folders.h"
#include "platform/whole_file.h"
#include "settings/settings_file.h"
#include "settings/settings_location.h"
#include "ui/application_title.h"
#include "ui/controls.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/error_box.h"
#include "ui/memo.h"
#include "ui/path_shortening.h"
#include "ui/program_text.h"
#include "ui/radio_group.h"
#include "ui/text_fit.h"

namespace kestrawin {

namespace {

const char kCaption[] = "Kestrawin V2.0 (Now handles Uniciode text string correctly)";
const char kCreditLine[] = "Kestrawin \u2014 find and replace in files \u00b7 Help";
const char kBackupCaption[] = "Backup files before changing with \"Copy of\"\" prefix";
const char* const kNoteLines[] = {
    "Note:  In general, changes are not reversible.  Please check the \"Backup ",
    "files\" box or make other full backup of target folders  before using a ",
    "\"Replace...\" option.",
};

// Input is handled between two files once this long has passed since it was last handled;
// inside a long file only repaints are done, this often.
constexpr int kInputIntervalMs = 50;
constexpr int kRepaintIntervalMs = 100;
// The status is rewritten at most this often: measuring and painting it at every folder would
// cost more than the walk itself.
constexpr int kProgressIntervalMs = 50;
// For this long after the first show the window is fitted again whenever its frame changes: the
// window manager adds the frame only once the window is shown, and may take its time.
constexpr int kFrameSettlesMs = 3000;
constexpr int kFrameWatchMs = 50;

UrlOpener& Opener() {
  static UrlOpener opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  return opener;
}

SaveAsAsker& Asker() {
  static SaveAsAsker asker = [](QWidget* parent, const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save report as"), suggested,
                                        QStringLiteral("Text files (*.txt);;All files (*)"));
  };
  return asker;
}

QString Text(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Creates a control of the window with its object name: the name by which the layout table places
// it and tests find it.
template <typename Control, typename... Args>
Control* Create(const char* name, Args&&... args) {
  auto* control = new Control(std::forward<Args>(args)...);
  control->setObjectName(QString::fromLatin1(name));
  return control;
}

void SetTextColour(QWidget* widget, QRgb colour) {
  if (colour == 0) return;
  QPalette colours = widget->palette();
  colours.setColor(QPalette::WindowText, QColor::fromRgb(colour));
  widget->setPalette(colours);
}

}  // namespace

void SetUrlOpener(UrlOpener opener) {
  Opener() = std::move(opener);
}

void SetSaveAsAsker(SaveAsAsker asker) {
  Asker() = std::move(asker);
}

// The report pane as the engine's line list: the engine's bytes go in as they are.
class TForm1::MemoReport : public ReportLines {
 public:
  explicit MemoReport(TMemo& memo) : memo_(memo) {}
  void Clear() override { memo_.Lines().Clear(); }
  void Append(std::string_view line) override { memo_.Lines().AppendBytes(line); }
  void AppendJoined(std::string_view prefix, std::string_view text) override {
    memo_.Lines().AppendBytes(prefix, text);
  }

 private:
  TMemo& memo_;
};

// For the length of a run: Go! and every control of a choice unavailable, so that what the window
// shows is what the run does; Stop, Esc and the progress text available. At the end the focus goes
// back to where it was when the run started.
class TForm1::RunIndicator {
 public:
  explicit RunIndicator(TForm1& window) : window_(window), focus_(window.focusWidget()) {
    // Stop comes first, so that the focus leaving Go! lands on it rather than in the note.
    window_.StopBtn->show();
    const ControlPlace& status = PlaceOf("StatusLbl");
    window_.StatusLbl->PlaceText(QPoint(window_.scale_(status.left), window_.scale_(status.top)));
    window_.StatusLbl->show();
    window_.GoBtn->setEnabled(false);
    for (QWidget* control : window_.ChoiceControls()) control->setEnabled(false);
    window_.escape_->setEnabled(true);
    window_.since_pump_.start();
    window_.since_repaint_.start();
    window_.since_progress_.invalidate();
    window_.ShowProgress();
  }
  ~RunIndicator() {
    window_.escape_->setEnabled(false);
    for (QWidget* control : window_.ChoiceControls()) control->setEnabled(true);
    window_.GoBtn->setEnabled(true);
    window_.StopBtn->hide();
    window_.StatusLbl->hide();
    if (focus_ != nullptr && focus_->isEnabled() && focus_->isVisible()) {
      focus_->setFocus(Qt::ActiveWindowFocusReason);
    }
  }
  RunIndicator(const RunIndicator&) = delete;
  RunIndicator& operator=(const RunIndicator&) = delete;

 private:
  TForm1& window_;
  QPointer<QWidget> focus_;
};

TForm1::TForm1(WindowOptions options)
    : QWidget(nullptr),
      ReplaceEngine(CodePage::System()),
      options_(std::move(options)),
      scale_(LayoutScale::ForDensity(options_.density > 0
                                         ? options_.density
                                         : QGuiApplication::primaryScreen()->logicalDotsPerInch())),
      settings_path_(options_.settings_path.empty() ? SettingsFilePath() : options_.settings_path) {
  // The record of the last replace run lies beside the settings file.
  KeepRunRecord(RunRecordLocation(settings_path_));
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(Text(kCaption));
  setFont(scale_.WindowFont());
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  resize(OpeningOuterSize() - QSize(kOuterWidth - kClientWidth, kOuterHeight - kClientHeight));

  CreateControls(options_.volumes.empty() ? MountedVolumes() : std::move(options_.volumes));
  report_ = std::make_unique<MemoReport>(*Memo1);
  ApplyFonts();
  PlaceControls();
  ArrangeClientArea();
  FitTextsToBoxes(*Panel1, std::max(1, scale_(kLeastGap)));
  DirectoryListBox1->SetDirLabel(DirLbl);
  DriveComboBox1->SetDirList(DirectoryListBox1);
  SetTabOrder();
  ConnectHandlers();
  ConnectReportMenu();

  Guarded([this] { FormCreate(); });
  // The load may leave the Actions group on the item it was built with, which brings no click:
  // DisplayOnly follows the group before the window can take any input.
  Guarded([this] { ActionRGrpClick(); });
}

TForm1::~TForm1() = default;

void TForm1::CreateControls(std::vector<MountedVolume> volumes) {
  StaticText1 = Create<TStaticText>("StaticText1", Text(kCreditLine), this);
  Panel1 = Create<TPanel>("Panel1", this);
  Label2 = Create<TLabel>("Label2", QStringLiteral("Select Drive"), Panel1);
  Label3 = Create<TLabel>("Label3", QStringLiteral("Double click to select a folder"), Panel1);
  DriveComboBox1 = Create<TDriveComboBox>("DriveComboBox1", Panel1, std::move(volumes));
  Memo1 = Create<TMemo>("Memo1", TMemo::Wrapping::kNone, TMemo::ScrollBars::kBoth, Panel1);
  DirectoryListBox1 = Create<TDirectoryListBox>("DirectoryListBox1", Panel1);
  Label1 = Create<TLabel>("Label1", QStringLiteral("Look for"), Panel1);
  FindStrEdt = Create<TEdit>("FindStrEdt", QStringLiteral("Test"), Panel1);
  Label4 = Create<TLabel>("Label4", QStringLiteral("Replace with"), Panel1);
  ReplaceStrEdt = Create<TEdit>("ReplaceStrEdt", QStringLiteral("Replaced"), Panel1);
  RecurseBox = Create<TCheckBox>("RecurseBox", QStringLiteral("Include subdirectories"), Panel1);
  MatchCaseBox = Create<TCheckBox>("MatchCaseBox", QStringLiteral("Match case"), Panel1);
  ActionRGrp = Create<TRadioGroup>("ActionRGrp", QStringLiteral("Actions"),
                                   QStringList{QStringLiteral("Display only - do not  replace"),
                                               QStringLiteral("Replace first occurrence in file"),
                                               QStringLiteral("Replace all occurrences in file")},
                                   Panel1, TRadioGroup::NoItem::kSelectsTheFirst);
  Label5 = Create<TLabel>("Label5", QStringLiteral("File mask"), Panel1);
  MaskEdt = Create<TEdit>("MaskEdt", QStringLiteral("T*.txt"), Panel1);
  GoBtn = Create<TButton>("GoBtn", QStringLiteral("Go!"), Panel1);
  Label6 = Create<TLabel>("Label6", QStringLiteral("Selected initial directory:"), Panel1);
  DirLbl = Create<TLabel>("DirLbl", QString(), Panel1);
  Memo2 = Create<TMemo>("Memo2", TMemo::Wrapping::kAtWidth, TMemo::ScrollBars::kNone, Panel1);
  BackupBox = Create<TCheckBox>("BackupBox", Text(kBackupCaption), Panel1);
  LineRGrp = Create<TRadioGroup>("LineRGrp", QStringLiteral("On each line"),
                                 QStringList{QStringLiteral("Check/change  1st occerrence"),
                                             QStringLiteral("Check/change all occurrences  ")},
                                 Panel1);
  StopBtn = Create<TButton>("StopBtn", QStringLiteral("Stop"), Panel1);
  StatusLbl = Create<TLabel>("StatusLbl", QString(), Panel1);

  RecurseBox->setChecked(true);
  BackupBox->setChecked(true);
  LineRGrp->SetItemIndex(1);
  QStringList note;
  for (const char* line : kNoteLines) note << Text(line);
  Memo2->Lines().Assign(note);
  RefuseAltChordText(Memo1);
  RefuseAltChordText(Memo2);
  StopBtn->hide();
  StatusLbl->hide();
  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape_->setEnabled(false);
  help_ = new QShortcut(QKeySequence(Qt::Key_F1), this);
  put_back_keys_ = new QShortcut(PutBackKeys(), this);
  NameControlsByCaptions();
}

// Each caption label names the control it stands by, to the keyboard (as its buddy) and to
// assistive technology; the two memos, which have no caption, are named by what they hold.
void TForm1::NameControlsByCaptions() {
  const std::pair<TLabel*, QWidget*> captions[] = {
      {Label2, DriveComboBox1}, {Label3, DirectoryListBox1}, {Label1, FindStrEdt},
      {Label4, ReplaceStrEdt},  {Label5, MaskEdt},
  };
  for (const auto& [label, control] : captions) {
    label->setBuddy(control);
    control->setAccessibleName(label->text());
  }
  Label6->setBuddy(DirLbl);
  DirLbl->setAccessibleDescription(Label6->text());
  Memo1->setAccessibleName(QStringLiteral("Report"));
  Memo2->setAccessibleName(QStringLiteral("Note"));
  StaticText1->setAccessibleDescription(QStringLiteral("Opens the help page (F1)"));
  StatusLbl->setAccessibleName(QStringLiteral("Status"));
}

// The control that a row of the layout's tables names; a row without its control is a fault of
// the program, and stops it with the row's name.
QWidget* TForm1::ControlNamed(std::string_view name) const {
  auto* control =
      findChild<QWidget*>(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
  if (control == nullptr) {
    qFatal("The layout names a control the window lacks: %.*s", static_cast<int>(name.size()),
           name.data());
  }
  return control;
}

void TForm1::ApplyFonts() {
  for (const FontSpec& font_spec : FontSpecs()) {
    QWidget* control = ControlNamed(font_spec.name);
    control->setFont(scale_.Font(font_spec));
    SetTextColour(control, font_spec.colour);
  }
  DirectoryListBox1->SetEntryHeight(scale_(kFolderEntryHeight));
}

// Every control of the panel stands where its row of the layout table puts it: a control without a
// row, or a row without a control, is a fault of the program and stops it with the name.
void TForm1::PlaceControls() {
  for (const ControlPlace& place : ControlPlaces()) ControlNamed(place.name);
  for (QWidget* control : Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const ControlPlace& place = PlaceOf(control->objectName().toStdString());
    auto* label = qobject_cast<TLabel*>(control);
    if (label != nullptr && place.width == 0 && place.height == 0) {
      label->PlaceText(QPoint(scale_(place.left), scale_(place.top)));
    } else {
      control->setGeometry(scale_.Place(place));
    }
  }
}

void TForm1::SetTabOrder() {
  std::vector<QWidget*> order = {DriveComboBox1, Memo1,      DirectoryListBox1, FindStrEdt,
                                 ReplaceStrEdt,  RecurseBox, MatchCaseBox};
  for (int i = 0; i < ActionRGrp->ItemCount(); ++i) order.push_back(ActionRGrp->Item(i));
  order.insert(order.end(), {MaskEdt, GoBtn, StopBtn, Memo2, BackupBox});
  for (int i = 0; i < LineRGrp->ItemCount(); ++i) order.push_back(LineRGrp->Item(i));
  // The footer's link last: the keyboard's way to the help, besides F1.
  order.push_back(StaticText1);
  for (std::size_t i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
}

void TForm1::ConnectHandlers() {
  connect(GoBtn, &QPushButton::clicked, this, [this] { Guarded([this] { GoBtnClick(); }); });
  connect(ActionRGrp, &TRadioGroup::Click, this,
          [this] { Guarded([this] { ActionRGrpClick(); }); });
  connect(StaticText1, &TStaticText::Click, this,
          [this] { Guarded([this] { StaticText1Click(); }); });
  connect(StopBtn, &QPushButton::clicked, this, [this] { StopRun(); });
  connect(escape_, &QShortcut::activated, this, [this] { StopRun(); });
  connect(help_, &QShortcut::activated, this, [this] { Guarded([this] { StaticText1Click(); }); });
  connect(put_back_keys_, &QShortcut::activated, this,
          [this] { Guarded([this] { PutBackClick(); }); });
}

// The report pane's own items and its double click; each handler inside the guard.
void TForm1::ConnectReportMenu() {
  ReportMenu::Handlers handlers;
  handlers.open = [](const QUrl& url) { Opener()(url); };
  handlers.save_report = [this] { Guarded([this] { SaveReportClick(); }); };
  handlers.put_back = [this] { Guarded([this] { PutBackClick(); }); };
  handlers.last_run = [this] { return LookAtLastRun(RunRecordPath()); };
  handlers.running = [this] { return Running(); };
  report_menu_ = std::make_unique<ReportMenu>(*this, *Memo1, std::move(handlers));
  Memo1->SetMenuAddition(
      [this](QMenu& menu, std::size_t line) { report_menu_->AddItems(menu, line); });
  Memo1->SetLineDoubleClick([this](std::size_t line) { return report_menu_->DoubleClicked(line); });
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ArrangeClientArea();
}

// The footer along the bottom at the full width, the panel above it, and the report anchored to
// the panel's four sides.
void TForm1::ArrangeClientArea() {
  const int footer = scale_(kFooterHeight);
  StaticText1->setGeometry(0, height() - footer, width(), footer);
  Panel1->setGeometry(0, 0, width(), std::max(0, height() - footer));
  const QRect report = scale_.Place(PlaceOf("Memo1"));
  Memo1->setGeometry(report.left(), report.top(),
                     std::max(0, Panel1->width() - scale_(kReportRightGap) - report.left()),
                     std::max(0, Panel1->height() - scale_(kReportBottomGap) - report.top()));
}

// The layout's outer size in the screen's own pixels, or the scaled layout's when that is larger
// (at a density above the layout's, the unscaled size would cut off its right and bottom parts).
// Sizes here are in Qt's device-independent pixels: under a scale factor the screen's own pixels
// are that factor smaller, and the outer size, which is not scaled, shrinks with them.
QSize TForm1::OpeningOuterSize() const {
  const qreal ratio = std::max<qreal>(1, devicePixelRatioF());
  return QSize(std::max(qCeil(kOuterWidth / ratio), scale_(kOuterWidth)),
               std::max(qCeil(kOuterHeight / ratio), scale_(kOuterHeight)));
}

// As the window system knows them now (the widget's own figure follows only at its next move).
QMargins TForm1::FrameMargins() const {
  const QWindow* window = windowHandle();
  return window != nullptr ? window->frameMargins() : QMargins();
}

// The outer size, frame included, is the opening size within the primary screen's available
// area; the window stands centred in that area, never above or left of its edges.
void TForm1::FitToFrameAndCentre() {
  fitted_frame_ = FrameMargins();
  QSize outer = OpeningOuterSize();
  const QScreen* screen = QGuiApplication::primaryScreen();
  QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
  if (area.isEmpty()) area = QRect(frameGeometry().topLeft(), outer);
  outer = outer.boundedTo(area.size());
  const QPoint frame_at(area.left() + std::max(0, (area.width() - outer.width()) / 2),
                        area.top() + std::max(0, (area.height() - outer.height()) / 2));
  setGeometry(QRect(frame_at, outer) - fitted_frame_);
}

// The window manager adds the frame once the window is shown, and says so when it likes: for a
// while after the first show, every change of the frame fits the window again, while it stands in
// its normal state.
void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  FitToFrameAndCentre();
  auto* watch = new QTimer(this);
  QElapsedTimer since_shown;
  since_shown.start();
  connect(watch, &QTimer::timeout, this, [this, watch, since_shown] {
    if (since_shown.elapsed() >= kFrameSettlesMs) {
      watch->deleteLater();
    } else if (windowState() == Qt::WindowNoState && FrameMargins() != fitted_frame_) {
      FitToFrameAndCentre();
    }
  });
  watch->start(kFrameWatchMs);
}

bool TForm1::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::WindowActivate && !activated_) {
    activated_ = true;
    DriveComboBox1->setFocus(Qt::ActiveWindowFocusReason);
    Guarded([this] { FormActivate(); });
  }
  return handled;
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  if (FormClose()) {
    failed_saves_ = 0;
  } else if (++failed_saves_ < 2) {
    event->ignore();
    return;
  }
  if (Running()) {
    // The run goes on to its end; the window closes after it.
    close_after_run_ = true;
    ShowProgress();
    event->ignore();
    return;
  }
  closing_ = true;
  event->accept();
}

void TForm1::StaticText1Click() {
  // Beside the program in a build folder or an unpacked copy, in the data folder when installed.
  Opener()(QUrl::fromLocalFile(ToQString(ProgramDataFile(ProgramFolder(), "help.html"))));
}

std::vector<QWidget*> TForm1::ChoiceControls() const {
  return {DriveComboBox1, DirectoryListBox1, FindStrEdt, ReplaceStrEdt, MaskEdt,
          RecurseBox,     MatchCaseBox,      BackupBox,  ActionRGrp,    LineRGrp};
}

void TForm1::GoBtnClick() {
  if (Running()) return;
  HideNote();
  // The run does what the Actions group shows, whatever came before.
  ActionRGrpClick();
  RunChoices choices;
  choices.folder = DirectoryListBox1->Directory();
  choices.mask = FromQString(MaskEdt->text());
  choices.find_text = FromQString(FindStrEdt->text());
  choices.replace_text = FromQString(ReplaceStrEdt->text());
  choices.recurse = RecurseBox->isChecked();
  choices.match_case = MatchCaseBox->isChecked();
  choices.backup = BackupBox->isChecked();
  const ItemChoices items = ChoicesOfItems(ActionRGrp->ItemIndex(), LineRGrp->ItemIndex());
  choices.action = items.action;
  choices.line_change = items.line_change;
  const ScopeExit close_after_run([this] {
    if (!close_after_run_) return;
    closing_ = true;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  });
  const ScopeExit note_after_run([this] { NoteAfterRun(); });
  RunIndicator indicator(*this);
  Run(choices, *report_);
}

// What a run that found nothing leaves unsaid, where the reason lies in the window itself.
void TForm1::NoteAfterRun() {
  if (close_after_run_) return;
  if (FindStrEdt->text().isEmpty()) {
    ShowNote(QStringLiteral("Look for is empty: nothing to find"));
  } else if (MaskEdt->text().isEmpty()) {
    ShowNote(QStringLiteral("File mask is empty: no file matches"));
  }
}

// While no run is under way Stop is hidden, and a note stands in its place.
void TForm1::ShowNote(const QString& note) {
  StatusLbl->PlaceText(QPoint(scale_(PlaceOf("StopBtn").left), scale_(PlaceOf("StatusLbl").top)));
  StatusLbl->SetCaption(note);
  StatusLbl->show();
}

void TForm1::HideNote() {
  StatusLbl->hide();
}

// A path is too long for the status line: the report, empty until the first run, names it whole.
void TForm1::ReportNotOpened(std::string_view what, const std::string& path) {
  Memo1->Lines().AppendBytes(what, ReportPath(path));
}

void TForm1::ActionRGrpClick() {
  ReplaceEngine::ActionRGrpClick(
      ChoicesOfItems(ActionRGrp->ItemIndex(), LineRGrp->ItemIndex()).action);
}

void TForm1::FormActivate() {
  ActionRGrpClick();
}

void TForm1::FormCreate() {
  // Missing Drive and Directory keys give the program's folder, wherever the file itself lies.
  LoadSettings(*this, settings_path_,
               options_.settings_path.empty() ? FirstFolder(RunningCopyFacts())
                                              : FolderPart(settings_path_));
}

bool TForm1::FormClose() {
  bool saved = false;
  Guarded([&] {
    SaveSettings(*this, settings_path_);
    saved = true;
  });
  return saved;
}

void TForm1::PutBackClick() {
  if (Running()) return;
  HideNote();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const ScopeExit restore_cursor([] { QApplication::restoreOverrideCursor(); });
  // Nothing changes, and the report stays, when the run cannot be put back.
  if (!PutBackLastRun(RunRecordPath(), *report_)) {
    ShowNote(ToQString(CannotPutBackReason(LookAtLastRun(RunRecordPath()).state)));
  }
}

void TForm1::SaveReportClick() {
  const std::string home = HomeFolder();
  const QString suggested = ToQString((home.empty() ? std::string() : WithTrailingDelimiter(home)) +
                                      "Kestrawin report.txt");
  const QString chosen = Asker()(this, suggested);
  if (chosen.isEmpty()) return;
  const TMemoLines& lines = Memo1->Lines();
  std::string bytes;
  for (qsizetype i = 0; i < lines.Count(); ++i) bytes.append(lines.BytesAt(i)).append("\r\n");
  const std::string path = FromQString(QDir::toNativeSeparators(chosen));
  if (!ReplaceWholeFile(path, bytes)) throw EWriteFailure(path);
}

void TForm1::StopRun() {
  if (Running()) RequestStop();
}

void TForm1::ShowProgress() {
  if (close_after_run_) {
    StatusLbl->SetCaption(QStringLiteral("Closing when this run ends"));
    return;
  }
  // The status stands right of Stop, up to the report's right edge.
  const int width = Memo1->geometry().right() - StatusLbl->x();
  QString walked = ToQString(CurrentFolder());
  if (walked.size() > 1 && walked.endsWith(QLatin1Char(PathDelimiter()))) walked.chop(1);
  const QString folder =
      ShortenedPath(walked, StatusLbl->fontMetrics(),
                    std::max(0, width - StatusLbl->fontMetrics().horizontalAdvance(
                                            QStringLiteral("00000000 files  "))));
  StatusLbl->SetCaption(
      QStringLiteral("%1 files  %2").arg(static_cast<qlonglong>(FilesScanned)).arg(folder));
}

void TForm1::PumpMessages() {
  if (!since_progress_.isValid() || since_progress_.elapsed() >= kProgressIntervalMs) {
    ShowProgress();
    since_progress_.start();
  }
  QCoreApplication::processEvents();
  since_pump_.restart();
  since_repaint_.restart();
}

void TForm1::BetweenFiles() {
  if (since_pump_.elapsed() >= kInputIntervalMs) PumpMessages();
}

void TForm1::InsideFile() {
  if (since_repaint_.elapsed() < kRepaintIntervalMs) return;
  ShowProgress();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  since_repaint_.restart();
}

std::string TForm1::DriveLetter() const {
  return DriveComboBox1->DriveLetter();
}
// A remembered drive or folder that cannot be entered is named in the report, besides the error
// box's message, which names no path.
void TForm1::ApplyDriveLetter(char letter) {
  try {
    DriveComboBox1->ApplyDriveLetter(letter);
  } catch (const Exception&) {
    ReportNotOpened("The remembered drive cannot be opened: ", std::string(1, letter));
    throw;
  }
}
std::string TForm1::Directory() const {
  return DirectoryListBox1->Directory();
}
void TForm1::ApplyDirectory(const std::string& path) {
  if (path.empty()) return;
  try {
    DirectoryListBox1->SetDirectory(path);
  } catch (const Exception&) {
    ReportNotOpened("The remembered folder cannot be opened: ", path);
    throw;
  }
}
std::string TForm1::FindText() const {
  return FromQString(FindStrEdt->text());
}
void TForm1::SetFindText(const std::string& text) {
  FindStrEdt->setText(ToQString(text));
}
std::string TForm1::ReplaceText() const {
  return FromQString(ReplaceStrEdt->text());
}
void TForm1::SetReplaceText(const std::string& text) {
  ReplaceStrEdt->setText(ToQString(text));
}
std::string TForm1::MaskText() const {
  return FromQString(MaskEdt->text());
}
void TForm1::SetMaskText(const std::string& text) {
  MaskEdt->setText(ToQString(text));
}
bool TForm1::Recurse() const {
  return RecurseBox->isChecked();
}
void TForm1::SetRecurse(bool checked) {
  RecurseBox->setChecked(checked);
}
bool TForm1::MatchCase() const {
  return MatchCaseBox->isChecked();
}
void TForm1::SetMatchCase(bool checked) {
  MatchCaseBox->setChecked(checked);
}
bool TForm1::Backup() const {
  return BackupBox->isChecked();
}
void TForm1::SetBackup(bool checked) {
  BackupBox->setChecked(checked);
}
int TForm1::ActionIndex() const {
  return ActionRGrp->ItemIndex();
}
void TForm1::SetActionIndex(int index) {
  ActionRGrp->SetItemIndex(index);
}
int TForm1::LineChangeIndex() const {
  return LineRGrp->ItemIndex();
}
void TForm1::SetLineChangeIndex(int index) {
  LineRGrp->SetItemIndex(index);
}

}  // namespace kestrawin
