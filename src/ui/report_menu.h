// The report pane's own menu items, after its editing ones, and its double click. On a line of a
// block that names a file (its path line, or any line of its body): "Open file", in the desktop's
// default application, and "Open containing folder" (a block that names a folder opens that
// folder); both through Qt, on every system. "Save report as…" saves the report as shown.
// "Put back the last run" puts back the last replace run from its backups; where that cannot be
// done, the item is unavailable and its text and tooltip say why. A double click on a path line
// opens what it names. The items call the window's handlers, once the menu has gone.
#pragma once

#include <QKeySequence>
#include <QUrl>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

class QMenu;
class QWidget;

namespace kestrawin {

class TMemo;
struct LastRun;

// The keys of "Put back the last run".
QKeySequence PutBackKeys();

class ReportMenu {
 public:
  struct Handlers {
    std::function<void(const QUrl&)> open;  // a file or folder, in the desktop's application
    std::function<void()> save_report;
    std::function<void()> put_back;
    std::function<LastRun()> last_run;  // what the record of the last run says now
    std::function<bool()> running;      // whether a run is under way
  };

  // The items act through `handlers`, in the event loop of `owner`.
  ReportMenu(QWidget& owner, TMemo& report, Handlers handlers);

  void AddItems(QMenu& menu, std::size_t line);
  // A double click on `line`: true when it was a path line, whose file or folder is opened.
  bool DoubleClicked(std::size_t line);

 private:
  // What the block of `line` names: its path as the report shows it, read back.
  std::optional<std::string> PathOfBlock(std::size_t line) const;
  void AddPutBack(QMenu& menu);
  // Runs `action` from the event loop, once the menu has gone.
  void Later(std::function<void()> action);

  QWidget& owner_;
  TMemo& report_;
  Handlers handlers_;
};

}  // namespace kestrawin
