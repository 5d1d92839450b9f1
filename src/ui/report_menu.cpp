/*
 * Fills a menu to suit one line of the report and answers double clicks. AddItems looks up the
 * path of the line's block, enables the open items to match, and ends with the put-back item,
 * whose state is asked from the handlers each time a menu is filled. Chosen items reach the
 * handlers through Later, while a double click calls the open handler at once. The menu's
 * connections hold a bare pointer to this object, so it must outlive the menus it fills.
 */
#include "ui/report_menu.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QTimer>

#include "engine/put_back.h"
#include "engine/report_path.h"
#include "platform/file_ops.h"
#include "platform/path_delimiter.h"
#include "ui/memo.h"
#include "ui/program_text.h"

namespace kestrawin {

namespace {

const char kPutBackItem[] = "Put back the last run";

QUrl LocalUrl(const std::string& path) {
  return QUrl::fromLocalFile(QDir::fromNativeSeparators(ToQString(path)));
}

// A trailing delimiter is what marks a folder: /alpha/ names one, /alpha does not.
bool NamesFolder(const std::string& path) {
  return !path.empty() && IsPathDelimiter(path.back());
}

// Why the item is unavailable, in its text.
QString UnavailableBecause(LastRunState state) {
  switch (state) {
    case LastRunState::kNone:
      return QStringLiteral("no replace run yet");
    case LastRunState::kUnreadable:
      return QStringLiteral("its record cannot be read");
    case LastRunState::kNoBackups:
      return QStringLiteral("that run kept no backups");
    case LastRunState::kPutBack:
      return QStringLiteral("put back already");
    case LastRunState::kNoChange:
      return QStringLiteral("that run changed no file");
    case LastRunState::kCanPutBack:
      break;
  }
  return {};
}

}  // namespace

QKeySequence PutBackKeys() {
  return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B);
}

ReportMenu::ReportMenu(QWidget& owner, TMemo& report, Handlers handlers)
    : owner_(owner), report_(report), handlers_(std::move(handlers)) {}

// Empty for a line past the end of the report, for one whose block has no path line, and when that
// path line cannot be read back.
std::optional<std::string> ReportMenu::PathOfBlock(std::size_t line) const {
  const TMemoLines& lines = report_.Lines();
  if (line >= static_cast<std::size_t>(lines.Count())) return std::nullopt;
  const std::optional<std::size_t> path_line = BlockPathLine(
      line, [&lines](std::size_t at) { return lines.BytesAt(static_cast<qsizetype>(at)); });
  if (!path_line) return std::nullopt;
  return PathShownBy(lines.BytesAt(static_cast<qsizetype>(*path_line)));
}

void ReportMenu::AddItems(QMenu& menu, std::size_t line) {
  const std::optional<std::string> path = PathOfBlock(line);
  QAction* open = menu.addAction(QStringLiteral("Open file"));
  open->setEnabled(path && !NamesFolder(*path));
  QAction* folder = menu.addAction(QStringLiteral("Open containing folder"));
  folder->setEnabled(path.has_value());
  if (path) {
    // The URL is made now and kept by value, so the item still opens this path if the report
    // changes before the action runs.
    QObject::connect(open, &QAction::triggered, [this, url = LocalUrl(*path)] {
      Later([this, url] { handlers_.open(url); });
    });
    // The folder that holds what the line names; a folder's path (with its delimiter) is its own.
    QObject::connect(folder, &QAction::triggered, [this, url = LocalUrl(FolderPart(*path))] {
      Later([this, url] { handlers_.open(url); });
    });
  }
  menu.addSeparator();
  QAction* save = menu.addAction(QStringLiteral("Save report as\u2026"));
  save->setEnabled(report_.Lines().Count() > 0);
  QObject::connect(save, &QAction::triggered, [this] { Later(handlers_.save_report); });
  menu.addSeparator();
  AddPutBack(menu);
}

void ReportMenu::AddPutBack(QMenu& menu) {
  QAction* put_back = menu.addAction(QString::fromLatin1(kPutBackItem));
  put_back->setShortcut(PutBackKeys());
  // A menu shows no tooltips for its items unless told to.
  menu.setToolTipsVisible(true);
  if (handlers_.running()) {
    put_back->setText(QStringLiteral("%1 (not during a run)").arg(kPutBackItem));
    put_back->setToolTip(QStringLiteral("A run is under way"));
    put_back->setEnabled(false);
    return;
  }
  const LastRun last = handlers_.last_run();
  if (last.state != LastRunState::kCanPutBack) {
    // After a run that was put back, the item reads "Put back the last run (put back already)".
    put_back->setText(QStringLiteral("%1 (%2)").arg(kPutBackItem, UnavailableBecause(last.state)));
    put_back->setToolTip(ToQString(CannotPutBackReason(last.state)));
    put_back->setEnabled(false);
    return;
  }
  // The folder is filled in last, so a %1 in its name is not taken for a place to fill.
  put_back->setToolTip(
      QStringLiteral(
          "Puts back the %1 files that the replace run in %2 changed, from their backups")
          .arg(static_cast<qulonglong>(last.files))
          .arg(ToQString(ReportPath(last.folder))));
  QObject::connect(put_back, &QAction::triggered, [this] { Later(handlers_.put_back); });
}

bool ReportMenu::DoubleClicked(std::size_t line) {
  const TMemoLines& lines = report_.Lines();
  if (line >= static_cast<std::size_t>(lines.Count())) return false;
  // Reads the clicked line itself, without looking for its block's path line as the menu does.
  const std::optional<std::string> path = PathShownBy(lines.BytesAt(static_cast<qsizetype>(line)));
  if (!path) return false;
  handlers_.open(LocalUrl(*path));
  return true;
}

void ReportMenu::Later(std::function<void()> action) {
  // The owner is the timer's context: if it is destroyed first, the action is dropped.
  QTimer::singleShot(0, &owner_, std::move(action));
}

}  // namespace kestrawin
