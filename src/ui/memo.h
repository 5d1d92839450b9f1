// A multi-line text pane over a line list: remove all lines, append one line at the end, read
// them back. The lines are kept as the program's 8-bit text in the system's code page, byte for
// byte, and converted only to be drawn; only the lines in view are drawn, so appending costs the
// same with a million lines as with ten, and lines appended in a burst are shown together when
// the event loop next runs (at most every few hundredths of a second). It is the memo users know:
// typing (Enter starts a new line, Tab moves the focus on), mouse and keyboard selection, the
// clipboard (Ctrl+A, Ctrl+C give the text byte for byte), the wheel and the scrolling keys.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/line_store.h"
#include "ui/memo_layout.h"

class QAccessibleEvent;
class QMenu;
class QMimeData;

namespace kestrawin {

class TMemo;

class TMemoLines {
 public:
  explicit TMemoLines(TMemo& memo) : memo_(memo) {}
  // Removes every line; the cursor and the view go back to the top.
  void Clear();
  // Appends `line` (text for the controls, converted to the code page); an LF in it starts
  // another line, as with every append.
  void Append(const QString& line);
  // Appends 8-bit text in the system's code page, as it is.
  void AppendBytes(std::string_view line);
  // Appends the line `prefix` + `text` without joining the pieces first.
  void AppendBytes(std::string_view prefix, std::string_view text);
  // Replaces every line at once.
  void Assign(const QStringList& lines);
  // The number of lines: 0 for an empty memo, 1 after one empty line was appended.
  qsizetype Count() const;
  // Line `index` as text; an empty text for an index out of range.
  QString At(qsizetype index) const;
  // Line `index` as its bytes (index < Count()), valid until the lines next change.
  std::string_view BytesAt(qsizetype index) const;
  QStringList ToList() const;

 private:
  TMemo& memo_;
};

class TMemo : public QAbstractScrollArea {
  Q_OBJECT
 public:
  using Wrapping = MemoWrapping;
  enum class ScrollBars { kNone, kBoth };

  // The blank the text keeps to each edge of the view, in pixels.
  static constexpr int kTextMargin = 4;

  // Where every memo tells of the changes of its text (lines appended, as one insertion at each
  // sync; the lines cleared; a key typed): when set, here, else to assistive technology while one
  // listens. For tests, which have no assistive technology to listen.
  static std::function<void(QAccessibleEvent&)> text_change_listener;

  TMemo(Wrapping wrapping, ScrollBars scroll_bars, QWidget* parent);
  ~TMemo() override;

  TMemoLines& Lines() { return lines_; }
  const TMemoLines& Lines() const { return lines_; }
  Wrapping WrappingMode() const { return layout_.Wrapping(); }
  // Whether the memo shows its whole text without scrolling at its present size and font: always
  // when it scrolls; when it wraps, every row of the text wrapped at its width stands inside it.
  bool TextFits() const;

  // Selects the whole text, the cursor at its end.
  void SelectAll();
  // The selection onto the clipboard, as text and, under "text/plain;charset=" and the code
  // page's name, as its bytes; nothing when nothing is selected.
  void Copy();
  // Copy, then the selection removed.
  void Cut();
  // Puts the clipboard's bytes in place of the selection: the bytes offered in this code page if
  // the clipboard has them, exactly, else its text converted, with CR LF as a line break.
  void Paste();
  // The selected text as bytes, line breaks as LF.
  std::string SelectedBytes();

  // What the memo's owner adds to its context menu, after the editing items: called with the menu
  // and the line the menu is for (under the mouse, or the cursor's when the keyboard asks).
  using MenuAddition = std::function<void(QMenu& menu, std::size_t line)>;
  void SetMenuAddition(MenuAddition addition) { menu_addition_ = std::move(addition); }
  // What a double click on a line does first: true when the owner took it, else the word under
  // the mouse is selected.
  using LineDoubleClick = std::function<bool(std::size_t line)>;
  void SetLineDoubleClick(LineDoubleClick handler) { line_double_click_ = std::move(handler); }
  // The line shown at `point` of the viewport (the last line below the text).
  std::size_t LineAt(QPoint point);
  // The line the cursor stands in.
  std::size_t CursorLine() const { return cursor_.line; }

  // Figures for benchmarks: the bytes of the lines, the memory the lines take, and how many
  // lines have been converted and laid out for drawing so far.
  std::size_t TextBytes() const { return store_.TextBytes(); }
  std::size_t HeldBytes() const { return store_.HeldBytes(); }
  std::size_t LinesLaidOut() const { return layout_.LinesLaidOut(); }

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  friend class TMemoLines;
  friend class MemoAccessible;

  // A place between two characters: a shown line and a UTF-16 column of its shown text. The
  // column after a line's last shown character stands for the end of the whole line.
  struct Position {
    std::size_t line = 0;
    int column = 0;
    auto operator<=>(const Position&) const = default;
  };
  enum class Move {
    kPreviousCharacter,
    kNextCharacter,
    kPreviousWord,
    kNextWord,
    kPreviousRow,
    kNextRow,
    kPreviousPage,
    kNextPage,
    kRowStart,
    kRowEnd,
    kTextStart,
    kTextEnd,
  };
  enum class Selecting { kNo, kYes };

  // After lines were appended: the scroll bars and the view follow them at the next sync.
  void LinesAppended();
  // After the lines were replaced or removed: the cursor to the start, the view to the top.
  void LinesReset();
  void ScheduleSync();
  void SyncNow();
  void Sync();
  // Assistive technology is told of the lines appended since it was last told, as text inserted
  // at the end (at each sync, not for every line), and of the whole text before the lines go.
  void AnnounceAppended();
  void AnnounceRemoval();
  static bool AnyoneListens();
  void Tell(QAccessibleEvent& event);
  void UpdateScrollBars();

  int VisibleRows() const;
  int TextLeft() const;
  std::size_t TopRow() const;
  std::size_t RowOf(Position at);
  qreal XOf(Position at);
  Position PositionAt(QPoint point);
  Position Moved(Position from, Move move);
  Position AtRow(std::size_t row, qreal x);
  std::size_t ByteOffset(Position at);
  int ColumnAt(std::size_t line, std::size_t byte_offset);
  QRect CursorRect();

  void MoveCursor(Position to, Selecting selecting);
  void MoveBy(Move move, Selecting selecting);
  void EnsureCursorVisible();
  bool HasSelection() const { return anchor_ != cursor_; }
  std::pair<Position, Position> Selection() const;
  // Puts `bytes` (LFs break lines) in place of from..to and leaves the cursor after them.
  void ReplaceRange(Position from, Position to, std::string_view bytes);
  void Insert(std::string_view bytes) {
    ReplaceRange(Selection().first, Selection().second, bytes);
  }
  void DeleteSelection() { Insert({}); }
  void DeleteBy(Move move);
  bool HandleEditKey(QKeyEvent* event);
  bool HandleMoveKey(QKeyEvent* event);
  QMimeData* MimeFor(const std::string& bytes) const;
  // Text typed, pasted or given by assistive technology as the memo's bytes, CR LF as LF.
  static std::string BytesOf(const QString& text);

  // The whole text as assistive technology reads it (accessibility.h): the lines joined by LF,
  // made when first asked for after a change; offsets into it and places in the memo, both ways.
  const QString& WholeText() const;
  int OffsetOf(Position at) const;
  Position PositionOf(int offset) const;
  // Where the character at `at` stands in the view.
  QRect CharacterRect(Position at);
  void ForgetWholeText();
  QString ClipboardFormat() const;
  void RestartBlink();
  void AutoScroll();

  TMemoLines lines_;
  LineStore store_;
  MemoLayout layout_;
  Position cursor_;
  Position anchor_;
  std::optional<qreal> desired_x_;  // kept while the cursor moves up and down
  // The lines assistive technology was told of, and the characters of the text they make (none:
  // not known since an edit or while none listened).
  std::size_t announced_lines_ = 0;
  std::optional<int> announced_chars_ = 0;
  QTimer sync_timer_;
  QElapsedTimer since_sync_;
  // Whether the view was at the end when the lines not yet shown began to arrive.
  bool follow_end_pending_ = false;
  int content_width_ = 0;  // the width the horizontal scroll bar was set for
  bool selecting_with_mouse_ = false;
  QPoint mouse_at_;
  QBasicTimer auto_scroll_;
  QBasicTimer blink_;
  bool cursor_shown_ = false;
  MenuAddition menu_addition_;
  LineDoubleClick line_double_click_;
  mutable QString whole_text_;
  mutable std::vector<int> line_starts_;  // empty while whole_text_ is not made
};

}  // namespace kestrawin
