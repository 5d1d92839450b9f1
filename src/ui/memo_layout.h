// How a memo's lines are drawn. A stored line is converted from the code page and laid out only
// when it is drawn or measured, and its layout is kept only while it is near the view, so drawing
// costs what the rows in view cost, however many lines are stored. Rows are all one height: one
// row per line, or, when wrapping, as many rows as the width needs (wrapping lays out every line
// and is meant for short texts). A very long line is shown up to kShownBytes of it.
#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QTextOption>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kestrawin {

class LineStore;

enum class MemoWrapping { kNone, kAtWidth };

class MemoLayout {
 public:
  // A line longer than this is shown, measured and edited in place only up to this many bytes
  // (cut at a character's start); the rest is kept, copied and moved with the line, never drawn.
  static constexpr std::size_t kShownBytes = 1 << 18;

  MemoLayout(const LineStore& store, MemoWrapping wrapping);

  MemoWrapping Wrapping() const { return wrapping_; }
  void SetFont(const QFont& font);
  // The width, in pixels, that lines wrap at (when wrapping).
  void SetWrapWidth(int width);
  // The stored lines were changed or removed: every line is laid out again when next needed.
  void Forget();
  // Lines were appended to the store; what is laid out stays.
  void LinesAppended() { rows_known_ = false; }

  int RowHeight() const { return row_height_; }
  // The lines shown: an empty store shows one empty line, for the text cursor.
  std::size_t LineCount() const;
  std::size_t RowCount();
  struct Row {
    std::size_t line;
    int subline;
  };
  // The line and subline on `row` (< RowCount()).
  Row RowAt(std::size_t row);
  std::size_t FirstRowOf(std::size_t line);

  // The shown part of `line` in UTF-16, each invalid byte a lone surrogate U+DC00+byte, so that it
  // converts back to exactly its bytes (in the system's code page); and how many bytes of the line
  // it stands for.
  const QString& Text(std::size_t line);
  std::size_t ShownBytes(std::size_t line);
  // The line laid out (invalid bytes drawn as U+FFFD), its sublines at y 0, one row apart.
  QTextLayout& Layout(std::size_t line);

  // The rows the whole text takes when wrapped at `width` pixels, worked out afresh from the stored
  // lines (meant for the short texts that wrap); every line counts one row when not wrapping.
  std::size_t RowsAtWidth(int width) const;
  // The widest line's width in pixels as far as it is known: the widest line laid out so far, or
  // the store's widest candidate if that is wider. It grows as wider lines come into view.
  int ContentWidth();
  // Lets go of the layouts of lines far from first..last (when not wrapping).
  void KeepNear(std::size_t first, std::size_t last);
  // How many times a line has been converted and laid out since the memo was made.
  std::size_t LinesLaidOut() const { return laid_out_; }

 private:
  struct Shown {
    QString text;
    std::size_t bytes = 0;
    QTextLayout layout;
  };
  Shown& ShownLine(std::size_t line);
  void LayOut(Shown& shown);
  void CountRows();

  const LineStore& store_;
  const MemoWrapping wrapping_;
  QFont font_;
  QTextOption option_;
  int row_height_ = 1;
  int wrap_width_ = 1;
  std::unordered_map<std::size_t, std::unique_ptr<Shown>> shown_;
  std::unique_ptr<Shown> empty_line_;    // shown while the store is empty
  std::vector<std::size_t> first_rows_;  // when wrapping: each line's first row, then the count
  bool rows_known_ = false;
  int widest_ = 0;
  std::size_t measured_candidate_;
  std::size_t laid_out_ = 0;
};

}  // namespace kestrawin
