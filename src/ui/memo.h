// A multi-line text pane with a line list: remove all lines, append one line at the end, and read
// them back. Enter starts a new line in it and Tab moves the focus on. Appended lines join the
// text together when the event loop next runs (or as soon as anything reads the lines), so that a
// report of many thousands of lines costs one insertion per batch, not one per line.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace kestrawin {

class TMemo;

class TMemoLines {
 public:
  explicit TMemoLines(TMemo& memo) : memo_(memo) {}
  void Clear();
  void Append(const QString& line);
  // Replaces every line at once.
  void Assign(const QStringList& lines);
  int Count() const;
  QString At(int index) const;
  QStringList ToList() const;

 private:
  TMemo& memo_;
};

class TMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  enum class Wrapping { kNone, kAtWidth };
  enum class ScrollBars { kNone, kBoth };

  TMemo(Wrapping wrapping, ScrollBars scroll_bars, QWidget* parent);

  TMemoLines& Lines() { return lines_; }
  const TMemoLines& Lines() const { return lines_; }

 private:
  friend class TMemoLines;
  void AppendLater(const QString& line);
  void Flush();

  TMemoLines lines_;
  QStringList pending_;
  bool flush_posted_ = false;
  // An empty document also stands for one empty line once an empty line has been appended to it.
  bool holds_one_empty_line_ = false;
};

}  // namespace kestrawin
