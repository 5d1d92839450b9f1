/*
 * Implements an editable text pane that holds its lines as bytes in store_ and shows them through
 * layout_, which turns them into Unicode rows. A position is a line and a column in the shown
 * text, so edits and copies go through ByteOffset and ColumnAt to reach the stored bytes.
 * Keyboard, clipboard and input method edits meet in ReplaceRange, while lines added by the
 * program only mark the view stale and start sync_timer_. Sync later does the announcing, scroll
 * range, scrolling and repaint for the whole burst. Key and mouse handling that relies on the
 * scroll bars calls SyncNow first, so a pending burst is settled before positions are worked out.
 */
#include "ui/memo.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QtMath>
#include <algorithm>
#include <climits>

#include "platform/code_page.h"
#include "ui/accessibility.h"
#include "ui/controls.h"
#include "ui/program_text.h"
#include "ui/scroll_bar_style.h"

namespace kestrawin {

namespace {

// The gap between the frame and the text, as in a plain text edit.
constexpr int kMargin = TMemo::kTextMargin;
// Lines that arrive in a burst are shown together, at most this often.
constexpr int kSyncIntervalMs = 40;
// The pause between two growth steps of a selection while the mouse is held still outside the
// view.
constexpr int kAutoScrollMs = 50;

// Scroll bars take int while rows are counted in size_t; a larger count stops at INT_MAX instead
// of turning negative.
int Clamped(std::size_t value) {
  return static_cast<int>(std::min<std::size_t>(value, INT_MAX));
}

// Tells text to insert from a command. Backspace, Escape and Return carry control characters as
// their text, so the isPrint test keeps them from being inserted as characters.
bool IsTypedText(const QKeyEvent& key) {
  // Ctrl alone makes a command; Ctrl with Alt is AltGr on Windows, which types.
  const Qt::KeyboardModifiers modifiers = key.modifiers();
  const bool command = (modifiers & Qt::ControlModifier) != 0 && (modifiers & Qt::AltModifier) == 0;
  return !command && !key.text().isEmpty() && key.text().front().isPrint();
}

// The keys the memo takes for itself even where the window has a shortcut on them.
bool IsEditingKey(const QKeyEvent& key) {
  // Matching against standard keys lets the platform's own bindings count, including a second
  // binding for the same command.
  static const QKeySequence::StandardKey kEditing[] = {
      QKeySequence::Copy,
      QKeySequence::Cut,
      QKeySequence::Paste,
      QKeySequence::Delete,
      QKeySequence::SelectAll,
      QKeySequence::DeleteStartOfWord,
      QKeySequence::DeleteEndOfWord,
  };
  for (QKeySequence::StandardKey editing : kEditing) {
    if (key.matches(editing)) return true;
  }
  // With Alt held these keys are left to the window. Escape and the function keys reach the
  // default case, fail IsTypedText, and so still work as window shortcuts.
  switch (key.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      return (key.modifiers() & Qt::AltModifier) == 0;
    default:
      return IsTypedText(key);
  }
}

// Drops a CR only where an LF follows, so a lone CR stays: "a\r\nb\rc" becomes "a\nb\rc". The text
// is compacted in place, which works because out never passes in.
std::string WithoutCarriageReturns(std::string text) {
  std::string::size_type out = 0;
  for (std::string::size_type in = 0; in < text.size(); ++in) {
    if (text[in] == '\r' && in + 1 < text.size() && text[in + 1] == '\n') continue;
    text[out++] = text[in];
  }
  text.resize(out);
  return text;
}

}  // namespace

void TMemoLines::Clear() {
  // The removal event carries the old text, so it has to go out before the store is emptied.
  memo_.AnnounceRemoval();
  memo_.store_.Clear();
  memo_.LinesReset();
}

void TMemoLines::Append(const QString& line) {
  AppendBytes(FromQString(line));
}

void TMemoLines::AppendBytes(std::string_view line) {
  memo_.store_.Append(line);
  memo_.LinesAppended();
}

void TMemoLines::AppendBytes(std::string_view prefix, std::string_view text) {
  memo_.store_.Append(prefix, text);
  memo_.LinesAppended();
}

// Fills the store directly, without LinesAppended for each line. LinesReset then resets the view
// once and announces the new lines as a single insertion.
void TMemoLines::Assign(const QStringList& lines) {
  memo_.AnnounceRemoval();
  memo_.store_.Clear();
  for (const QString& line : lines) memo_.store_.Append(FromQString(line));
  memo_.LinesReset();
}

qsizetype TMemoLines::Count() const {
  return static_cast<qsizetype>(memo_.store_.Count());
}

QString TMemoLines::At(qsizetype index) const {
  // An index outside the lines gives an empty string here, whereas BytesAt makes no such check and
  // needs an index from 0 to Count() - 1.
  if (index < 0 || index >= Count()) return {};
  return ToQString(BytesAt(index));
}

// The view owns no bytes, so use it before the text changes next.
std::string_view TMemoLines::BytesAt(qsizetype index) const {
  return memo_.store_.Line(static_cast<std::size_t>(index));
}

QStringList TMemoLines::ToList() const {
  QStringList lines;
  lines.reserve(Count());
  for (qsizetype i = 0; i < Count(); ++i) lines.append(At(i));
  return lines;
}

TMemo::TMemo(Wrapping wrapping, ScrollBars scroll_bars, QWidget* parent)
    : QAbstractScrollArea(parent), lines_(*this), layout_(store_, wrapping) {
  // The bars are permanently shown or permanently hidden, so the viewport width, and with it the
  // wrapping, does not change with the amount of text. Hidden bars still hold the scroll position
  // that TopRow and TextLeft read.
  const Qt::ScrollBarPolicy policy =
      scroll_bars == ScrollBars::kBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  setHorizontalScrollBarPolicy(policy);
  setVerticalScrollBarPolicy(policy);
  setFocusPolicy(Qt::StrongFocus);
  // Without this attribute the widget would get no input method events, and composed text could
  // not be entered.
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  InstallAccessibility();
  UseDarkThumbs(*this);
  // The font comes before UpdateScrollBars below, which divides by the row height.
  layout_.SetFont(font());
  // Single shot, so that an active timer means exactly that a sync is pending; LinesAppended,
  // ScheduleSync and SyncNow rely on that.
  sync_timer_.setSingleShot(true);
  connect(&sync_timer_, &QTimer::timeout, this, &TMemo::Sync);
  UpdateScrollBars();
}

TMemo::~TMemo() = default;

// Kept cheap because it runs for each appended line: it drops the cached text and tells the
// layout, and leaves scroll bars, repaint and announcement to Sync.
void TMemo::LinesAppended() {
  ForgetWholeText();
  layout_.LinesAppended();
  // With a sync pending, the first line of the burst has already settled whether to follow the
  // end. The bar's range is still the one from before the burst, which is what makes that
  // comparison meaningful.
  if (sync_timer_.isActive()) return;
  // The view follows the lines that arrive while it shows the end; a user who scrolled back to
  // read stays where he is.
  const QScrollBar* bar = verticalScrollBar();
  follow_end_pending_ = bar->value() >= bar->maximum();
  ScheduleSync();
}

void TMemo::LinesReset() {
  ForgetWholeText();
  // Everything a pending sync would do is done below, and following the end would undo the return
  // to the top.
  sync_timer_.stop();
  follow_end_pending_ = false;
  layout_.Forget();
  // The old cursor and anchor may point at lines that no longer exist, so both go back to the
  // start before anything lays out text for them.
  cursor_ = anchor_ = Position();
  desired_x_.reset();
  UpdateScrollBars();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  viewport()->update();
  // Counting from zero makes AnnounceAppended report the whole new content as one insertion at
  // offset 0.
  announced_lines_ = 0;
  announced_chars_ = 0;
  AnnounceAppended();
}

// Reports the lines after the first announced_lines_ as one insertion, then moves both counters
// past them, so that no line is told twice.
void TMemo::AnnounceAppended() {
  const std::size_t count = store_.Count();
  if (announced_lines_ >= count) {
    announced_lines_ = count;
    return;
  }
  // With nobody listening the text is not converted at all. The lines count as announced, and the
  // character offset is marked unknown rather than kept up to date.
  if (!AnyoneListens()) {
    announced_lines_ = count;
    announced_chars_.reset();
    return;
  }
  if (!announced_chars_) {
    announced_chars_ = announced_lines_ == 0 ? 0 : OffsetOf({announced_lines_ - 1, INT_MAX});
  }
  QString text;
  for (std::size_t line = announced_lines_; line < count; ++line) {
    // The break belongs to the line after it. With "ab" announced, the arrival of "c" and "d" is
    // told as "\nc\nd" at offset 2, and announced_chars_ becomes 6, the length of "ab\nc\nd".
    if (line > 0) text += QLatin1Char('\n');
    text += ToQString(store_.Line(line));
  }
  QAccessibleTextInsertEvent inserted(this, *announced_chars_, text);
  Tell(inserted);
  *announced_chars_ += static_cast<int>(std::min<qsizetype>(text.size(), INT_MAX));
  announced_lines_ = count;
}

void TMemo::AnnounceRemoval() {
  if (store_.Count() == 0 || !AnyoneListens()) return;
  // Lines still waiting for a sync are announced as inserted first, so that the removal names only
  // text the listener has heard of.
  SyncNow();
  QAccessibleTextRemoveEvent removed(this, 0, WholeText());
  Tell(removed);
}

// When set, this receives the text change events in place of the platform's accessibility
// interface, and it counts as a listener even when no assistive technology is running.
std::function<void(QAccessibleEvent&)> TMemo::text_change_listener;

bool TMemo::AnyoneListens() {
  return text_change_listener || QAccessible::isActive();
}

void TMemo::Tell(QAccessibleEvent& event) {
  if (text_change_listener) {
    text_change_listener(event);
  } else {
    QAccessible::updateAccessibility(&event);
  }
}

void TMemo::ScheduleSync() {
  if (sync_timer_.isActive()) return;
  // Waits for the rest of the interval since the last sync: 10 ms after it the timer runs for 30
  // ms, 100 ms after it for 0, which means the next turn of the event loop. Before the first sync
  // the interval counts as already over.
  const qint64 since = since_sync_.isValid() ? since_sync_.elapsed() : kSyncIntervalMs;
  sync_timer_.start(static_cast<int>(std::max<qint64>(0, kSyncIntervalMs - since)));
}

// Does nothing unless a sync is pending, so it costs little to call at the start of each input
// event.
void TMemo::SyncNow() {
  if (!sync_timer_.isActive()) return;
  sync_timer_.stop();
  Sync();
}

void TMemo::Sync() {
  since_sync_.start();
  AnnounceAppended();
  // The range has to grow before the jump to the end, since setValue stops at the current maximum.
  UpdateScrollBars();
  if (follow_end_pending_) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  follow_end_pending_ = false;
  viewport()->update();
}

// The vertical bar counts rows and the horizontal one pixels. Call this after whatever changes the
// row count, the row height, the widest line or the viewport.
void TMemo::UpdateScrollBars() {
  const int visible = VisibleRows();
  QScrollBar* vertical = verticalScrollBar();
  // The maximum is the top row that puts the last row at the bottom: 100 rows with 20 visible give
  // 0 to 80. Text that fits gives 0 to 0.
  vertical->setRange(0, std::max(0, Clamped(layout_.RowCount()) - visible));
  vertical->setPageStep(visible);
  vertical->setSingleStep(1);
  QScrollBar* horizontal = horizontalScrollBar();
  if (layout_.Wrapping() == Wrapping::kAtWidth) {
    horizontal->setRange(0, 0);
    return;
  }
  // Remembered so that paintEvent can notice when laying out further lines has found a wider one.
  content_width_ = layout_.ContentWidth();
  // Room for the cursor after the widest line.
  const int width = content_width_ + 2 * kMargin + 1;
  horizontal->setRange(0, std::max(0, width - viewport()->width()));
  horizontal->setPageStep(std::max(1, viewport()->width()));
  horizontal->setSingleStep(std::max(1, 2 * fontMetrics().averageCharWidth()));
}

bool TMemo::TextFits() const {
  if (layout_.Wrapping() == Wrapping::kNone) return true;
  const QMargins view = viewportMargins();
  // Measured from the widget's own size less frame and margins, not from the viewport, so scroll
  // bars are not deducted.
  const int width = this->width() - 2 * frameWidth() - view.left() - view.right();
  const int height = this->height() - 2 * frameWidth() - view.top() - view.bottom();
  const std::size_t rows = layout_.RowsAtWidth(width - 2 * kMargin);
  // Multiplied in 64 bits, because many rows times the row height can exceed an int.
  return static_cast<qint64>(rows) * layout_.RowHeight() + 2 * kMargin <= height;
}

int TMemo::VisibleRows() const {
  // At least one row even in a viewport too low for it, so that a page move still advances.
  return std::max(1, (viewport()->height() - 2 * kMargin) / layout_.RowHeight());
}

int TMemo::TextLeft() const {
  return kMargin - horizontalScrollBar()->value();
}

std::size_t TMemo::TopRow() const {
  return static_cast<std::size_t>(verticalScrollBar()->value());
}

// Counts rows over the whole text: the first row of the line plus the wrapped row within it that
// holds the column. AtRow goes the other way.
std::size_t TMemo::RowOf(Position at) {
  const QTextLine line = layout_.Layout(at.line).lineForTextPosition(at.column);
  return layout_.FirstRowOf(at.line) + static_cast<std::size_t>(std::max(0, line.lineNumber()));
}

// Measured from the left edge of the text, without margin or horizontal scrolling; TextLeft adds
// both when a viewport coordinate is needed.
qreal TMemo::XOf(Position at) {
  const QTextLine line = layout_.Layout(at.line).lineForTextPosition(at.column);
  return line.isValid() ? line.cursorToX(at.column) : 0;
}

TMemo::Position TMemo::AtRow(std::size_t row, qreal x) {
  const MemoLayout::Row place = layout_.RowAt(row);
  // The column is the cursor position nearest to x, so an x beyond a short row lands at that row's
  // end.
  const QTextLine line = layout_.Layout(place.line).lineAt(place.subline);
  return {place.line, line.xToCursor(x)};
}

TMemo::Position TMemo::PositionAt(QPoint point) {
  const qint64 rows = static_cast<qint64>(layout_.RowCount());
  // Rounding down matters above the text: with 16 pixel rows, a point 3 pixels above the first
  // visible row gives -1, so with row 10 on top the result is row 9. That is how a drag outside
  // the view reaches hidden rows.
  const qint64 offset = qFloor(static_cast<qreal>(point.y() - kMargin) / layout_.RowHeight());
  // The clamp needs at least one row, which the layout must supply for an empty memo too.
  const qint64 row = std::clamp(static_cast<qint64>(TopRow()) + offset, qint64{0}, rows - 1);
  return AtRow(static_cast<std::size_t>(row), point.x() - TextLeft());
}

std::size_t TMemo::LineAt(QPoint point) {
  SyncNow();
  return PositionAt(point).line;
}

// Works out where a move would lead without changing the cursor, so MoveBy and DeleteBy can share
// it. At either end of the text it returns the position it was given.
TMemo::Position TMemo::Moved(Position from, Move move) {
  const QTextLayout& layout = layout_.Layout(from.line);
  const int length = static_cast<int>(layout_.Text(from.line).size());
  const std::size_t last_line = layout_.LineCount() - 1;
  // Vertical moves aim for the x where the run of them began, not for the x of the row just
  // reached.
  const qreal x = desired_x_.value_or(XOf(from));
  const std::size_t page = static_cast<std::size_t>(VisibleRows());
  switch (move) {
    case Move::kPreviousCharacter:
    case Move::kPreviousWord: {
      const auto mode =
          move == Move::kPreviousWord ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
      // Inside a line the layout steps over whole characters or words. From column 0 the move goes
      // to the end of the line before, so a line break counts as one step, also for word moves.
      if (from.column > 0) return {from.line, layout.previousCursorPosition(from.column, mode)};
      if (from.line == 0) return from;
      return {from.line - 1, static_cast<int>(layout_.Text(from.line - 1).size())};
    }
    case Move::kNextCharacter:
    case Move::kNextWord: {
      const auto mode =
          move == Move::kNextWord ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
      if (from.column < length) return {from.line, layout.nextCursorPosition(from.column, mode)};
      if (from.line == last_line) return from;
      return {from.line + 1, 0};
    }
    case Move::kPreviousRow:
    case Move::kPreviousPage: {
      const std::size_t row = RowOf(from);
      const std::size_t step = move == Move::kPreviousRow ? 1 : page;
      if (row == 0) return from;
      // The comparison guards the unsigned subtraction: a page of 20 up from row 3 gives row 0,
      // not a huge number.
      return AtRow(row > step ? row - step : 0, x);
    }
    case Move::kNextRow:
    case Move::kNextPage: {
      const std::size_t row = RowOf(from);
      const std::size_t step = move == Move::kNextRow ? 1 : page;
      const std::size_t last_row = layout_.RowCount() - 1;
      if (row == last_row) return from;
      return AtRow(std::min(row + step, last_row), x);
    }
    case Move::kRowStart:
      // The start of the wrapped row, not of the line.
      return {from.line, layout.lineForTextPosition(from.column).textStart()};
    case Move::kRowEnd: {
      const QTextLine line = layout.lineForTextPosition(from.column);
      int end = line.textStart() + line.textLength();
      // A wrapped row ends before the blank it broke at.
      const bool wrapped = line.lineNumber() + 1 < layout.lineCount();
      // The position after that blank is also the first of the next row, where the cursor would
      // appear. For a first row "abc " of length 4 the end moves from 4 to 3.
      if (wrapped && end > line.textStart() && layout.text()[end - 1].isSpace()) --end;
      return {from.line, end};
    }
    case Move::kTextStart:
      return {};
    case Move::kTextEnd:
      return {last_line, static_cast<int>(layout_.Text(last_line).size())};
  }
  return from;
}

// Turns a column, counted in UTF-16 units of the shown text, into an offset in the stored bytes.
// In UTF-8 the two differ: in "éa" column 1 is byte 2.
std::size_t TMemo::ByteOffset(Position at) {
  if (at.column <= 0 || at.line >= store_.Count()) return 0;
  const QString& text = layout_.Text(at.line);
  // The end of the shown text stands for the end of the stored line, so if the layout shows only
  // part of a line, the rest goes along with an edit or copy that reaches this far.
  if (at.column >= text.size()) return store_.Line(at.line).size();
  return FromQString(text.left(at.column)).size();
}

// The way back from ByteOffset: decodes the bytes before the offset and counts the resulting
// columns. Offsets at or past the shown bytes give the last column.
int TMemo::ColumnAt(std::size_t line, std::size_t byte_offset) {
  const int length = static_cast<int>(layout_.Text(line).size());
  if (byte_offset == 0 || line >= store_.Count()) return 0;
  if (byte_offset >= layout_.ShownBytes(line)) return length;
  return static_cast<int>(ToQString(store_.Line(line).substr(0, byte_offset)).size());
}

QRect TMemo::CursorRect() {
  // Subtracted as signed 64-bit numbers, because the cursor may be above the view: row 5 with row
  // 8 on top gives -3, and a rectangle above the viewport.
  const int row =
      static_cast<int>(static_cast<qint64>(RowOf(cursor_)) - static_cast<qint64>(TopRow()));
  const int height = layout_.RowHeight();
  return QRect(TextLeft() + qFloor(XOf(cursor_)), kMargin + row * height, 1, height);
}

// Ordered from first to last whichever way the user selected; the two are equal when nothing is
// selected.
std::pair<TMemo::Position, TMemo::Position> TMemo::Selection() const {
  return std::minmax(anchor_, cursor_);
}

// Moves the cursor and brings it into view. The selection is what lies between anchor_ and
// cursor_, so leaving the anchor behind extends it and taking it along ends it.
void TMemo::MoveCursor(Position to, Selecting selecting) {
  cursor_ = to;
  if (selecting == Selecting::kNo) anchor_ = to;
  EnsureCursorVisible();
  RestartBlink();
  viewport()->update();
  // Asked first because OffsetOf may have to build the whole text as one string, which is wasted
  // work when nobody listens.
  if (QAccessible::isActive()) {
    QAccessibleTextCursorEvent moved(this, OffsetOf(cursor_));
    QAccessible::updateAccessibility(&moved);
  }
}

// Must follow each change of the store. An empty line_starts_ is the mark that the text has to be
// built again.
void TMemo::ForgetWholeText() {
  whole_text_.clear();
  line_starts_.clear();
}

const QString& TMemo::WholeText() const {
  if (!line_starts_.empty()) return whole_text_;
  const std::size_t count = store_.Count();
  line_starts_.reserve(count + 1);
  for (std::size_t line = 0; line < count; ++line) {
    if (line > 0) whole_text_ += QLatin1Char('\n');
    // Offset at which the line begins in the joined text: the lines "ab", "" and "c" make
    // "ab\n\nc" with starts 0, 3 and 4.
    line_starts_.push_back(static_cast<int>(std::min<qsizetype>(whole_text_.size(), INT_MAX)));
    whole_text_ += ToQString(store_.Line(line));
  }
  // An empty memo shows one empty line.
  if (line_starts_.empty()) line_starts_.push_back(0);
  return whole_text_;
}

int TMemo::OffsetOf(Position at) const {
  // Called for its effect of filling line_starts_, which the lines below index.
  WholeText();
  const std::size_t line = std::min(at.line, line_starts_.size() - 1);
  const int end = line + 1 < line_starts_.size() ? line_starts_[line + 1] - 1
                                                 : static_cast<int>(whole_text_.size());
  return std::min(line_starts_[line] + std::max(0, at.column), end);
}

TMemo::Position TMemo::PositionOf(int offset) const {
  WholeText();
  offset = std::clamp(offset, 0, static_cast<int>(whole_text_.size()));
  const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  const std::size_t line = static_cast<std::size_t>(after - line_starts_.begin()) - 1;
  return {line, offset - line_starts_[line]};
}

QRect TMemo::CharacterRect(Position at) {
  const int row = static_cast<int>(static_cast<qint64>(RowOf(at)) - static_cast<qint64>(TopRow()));
  const qreal left = XOf(at);
  const qreal right = XOf({at.line, at.column + 1});
  return QRect(TextLeft() + qFloor(left), kMargin + row * layout_.RowHeight(),
               std::max(1, qCeil(right - left)), layout_.RowHeight());
}

std::string TMemo::BytesOf(const QString& text) {
  // Text from other programs may end its lines with CR LF, while a break here is a single '\n'.
  return WithoutCarriageReturns(FromQString(text));
}

void TMemo::MoveBy(Move move, Selecting selecting) {
  const bool vertical = move == Move::kPreviousRow || move == Move::kNextRow ||
                        move == Move::kPreviousPage || move == Move::kNextPage;
  // Sideways moves and jumps drop the remembered x, so the next vertical move starts from the new
  // place.
  if (!vertical) desired_x_.reset();
  // An arrow without Shift ends a selection at its own side.
  if (selecting == Selecting::kNo && HasSelection() &&
      (move == Move::kPreviousCharacter || move == Move::kNextCharacter)) {
    MoveCursor(move == Move::kPreviousCharacter ? Selection().first : Selection().second,
               selecting);
    return;
  }
  // Fixed at the first of a run of vertical moves, so that the cursor passes through short rows
  // and returns to its old x in longer ones.
  if (vertical && !desired_x_) desired_x_ = XOf(cursor_);
  const Position to = Moved(cursor_, move);
  if (move == Move::kPreviousPage || move == Move::kNextPage) {
    QScrollBar* bar = verticalScrollBar();
    // Scrolls by the same page as the cursor moves, which keeps the cursor at its height in the
    // view. MoveCursor then has to scroll only where that was not enough.
    bar->setValue(bar->value() + (move == Move::kNextPage ? 1 : -1) * VisibleRows());
  }
  MoveCursor(to, selecting);
}

void TMemo::EnsureCursorVisible() {
  const qreal x = XOf(cursor_);  // lays the line out, so its width counts below
  UpdateScrollBars();
  const std::size_t row = RowOf(cursor_);
  QScrollBar* vertical = verticalScrollBar();
  const std::size_t visible = static_cast<std::size_t>(VisibleRows());
  if (row < TopRow()) {
    vertical->setValue(Clamped(row));
  } else if (row >= TopRow() + visible) {
    // Puts the row at the bottom of the view: row 30 with 20 visible makes row 11 the top.
    vertical->setValue(Clamped(row - visible + 1));
  }
  QScrollBar* horizontal = horizontalScrollBar();
  const int width = viewport()->width() - 2 * kMargin - 1;
  if (x < horizontal->value()) {
    horizontal->setValue(qFloor(x) - width / 4);
  } else if (x > horizontal->value() + width) {
    // Scrolls a quarter of the width further than needed, so that typing on does not scroll at
    // each character: for x 1000 and width 400 the bar goes to 700, with the cursor 300 pixels in.
    horizontal->setValue(qCeil(x) - width + width / 4);
  }
}

// Replaces the text between two positions, the first not after the second, and leaves the cursor
// behind the new bytes. Insertion and deletion are the cases where the range or the bytes are
// empty.
void TMemo::ReplaceRange(Position from, Position to, std::string_view bytes) {
  SyncNow();
  // Assistive technology is told what went and what came, at the offset of `from`.
  std::optional<QAccessibleTextUpdateEvent> updated;
  if (AnyoneListens()) {
    const int start = OffsetOf(from);
    // Built before the store changes, since the removed text and its offset are read from the old
    // content; it is sent once the new text is in place.
    updated.emplace(this, start, WholeText().mid(start, OffsetOf(to) - start), ToQString(bytes));
  }
  // Both offsets are read from the current layout, so they must be taken before the store changes
  // and the layout is forgotten.
  const std::size_t from_offset = ByteOffset(from);
  const std::size_t to_offset = ByteOffset(to);
  const bool empty = store_.Count() == 0;
  const std::string_view first = empty ? std::string_view() : store_.Line(from.line);
  const std::string_view last = empty ? std::string_view() : store_.Line(to.line);
  std::string text(first.substr(0, from_offset));
  text.append(bytes);
  const std::size_t cursor_line =
      from.line + static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  const std::size_t last_break = text.rfind('\n');
  const std::size_t cursor_offset =
      last_break == std::string::npos ? text.size() : text.size() - last_break - 1;
  // last still views the old line, so its tail is copied before Replace changes the store.
  text.append(last.substr(to_offset));
  // Replaces the touched lines with the joined text; in an empty memo there is none to take out,
  // hence the count of 0.
  store_.Replace(from.line, empty ? 0 : to.line - from.line + 1, text);
  ForgetWholeText();
  // A memo whose text is empty has no lines.
  if (store_.Count() == 1 && store_.Line(0).empty()) store_.Clear();
  layout_.Forget();
  desired_x_.reset();
  // The update event covers this edit, so the next sync must not announce its lines again. The
  // known offset no longer holds, since the length has changed.
  announced_lines_ = store_.Count();
  announced_chars_.reset();
  if (updated) Tell(*updated);
  // The column comes from decoding the new line, because old and new bytes may join into one
  // character. It needs the layout forgotten above, or it would measure the old text.
  MoveCursor({cursor_line, ColumnAt(cursor_line, cursor_offset)}, Selecting::kNo);
}

void TMemo::DeleteBy(Move move) {
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  // At the start or end of the text the move leads nowhere and the range is empty. Across a line
  // break the range is the break itself, so the two lines are joined.
  const Position to = Moved(cursor_, move);
  ReplaceRange(std::min(cursor_, to), std::max(cursor_, to), {});
}

// Copies from the stored bytes rather than the shown text, so bytes that are not valid in the code
// page come out unchanged.
std::string TMemo::SelectedBytes() {
  const auto [from, to] = Selection();
  if (from == to || store_.Count() == 0) return {};
  const std::size_t from_offset = ByteOffset(from);
  const std::size_t to_offset = ByteOffset(to);
  if (from.line == to.line) {
    return std::string(store_.Line(from.line).substr(from_offset, to_offset - from_offset));
  }
  // One byte for each line break between the lines, plus the full length of the lines: enough to
  // append without growing the buffer.
  std::size_t size = to.line - from.line;
  for (std::size_t line = from.line; line <= to.line; ++line) size += store_.Line(line).size();
  std::string bytes;
  bytes.reserve(size);
  bytes.append(store_.Line(from.line).substr(from_offset));
  for (std::size_t line = from.line + 1; line < to.line; ++line) {
    bytes.push_back('\n');
    bytes.append(store_.Line(line));
  }
  bytes.push_back('\n');
  bytes.append(store_.Line(to.line).substr(0, to_offset));
  return bytes;
}

void TMemo::SelectAll() {
  SyncNow();
  // Set directly because MoveCursor with kYes leaves the anchor where it is.
  anchor_ = Position();
  MoveCursor(Moved(anchor_, Move::kTextEnd), Selecting::kYes);
}

// Copy, Paste and the context menu all use this name. It includes the code page, so bytes copied
// under a different one are not taken as this format.
QString TMemo::ClipboardFormat() const {
  return QStringLiteral("text/plain;charset=") +
         QString::fromLatin1(CodePage::System().Name().data(),
                             static_cast<qsizetype>(CodePage::System().Name().size()));
}

// The text as Unicode for every program (an invalid byte as a lone surrogate, which comes back
// as that byte when pasted here), and as the bytes themselves in the code page.
QMimeData* TMemo::MimeFor(const std::string& bytes) const {
  // Ownership passes to the caller; Copy hands the object on to the clipboard, which deletes it.
  auto* mime = new QMimeData;
  mime->setText(ToQString(bytes));
  mime->setData(ClipboardFormat(), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return mime;
}

void TMemo::Copy() {
  if (!HasSelection()) return;
  QApplication::clipboard()->setMimeData(MimeFor(SelectedBytes()));
}

void TMemo::Cut() {
  if (!HasSelection()) return;
  Copy();
  DeleteSelection();
}

void TMemo::Paste() {
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  if (mime == nullptr) return;
  // The bytes are preferred to the Unicode text, as they need no conversion and keep even a CR
  // before an LF.
  if (mime->hasFormat(ClipboardFormat())) {
    const QByteArray bytes = mime->data(ClipboardFormat());
    Insert(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } else if (mime->hasText()) {
    Insert(BytesOf(mime->text()));
  }
}

bool TMemo::event(QEvent* event) {
  if (event->type() == QEvent::Paint && PaintFrameAtFractionalRatio(*this)) return true;
  if (event->type() == QEvent::ShortcutOverride && IsEditingKey(*static_cast<QKeyEvent*>(event))) {
    // Accepting the override makes Qt deliver the key as an ordinary key press instead of
    // triggering a shortcut that uses it.
    event->accept();
    return true;
  }
  return QAbstractScrollArea::event(event);
}

void TMemo::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    layout_.SetFont(font());
    UpdateScrollBars();
    viewport()->update();
  }
}

void TMemo::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The width goes to the layout first, because a new wrapping changes the row count from which
  // the scroll range is made.
  layout_.SetWrapWidth(viewport()->width() - 2 * kMargin);
  UpdateScrollBars();
}

// Repaints the view instead of shifting its pixels; painting reads the new offsets from the scroll
// bars.
void TMemo::scrollContentsBy(int, int) {
  viewport()->update();
}

void TMemo::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QPalette& colours = palette();
  painter.setPen(colours.color(QPalette::Text));
  QTextCharFormat selected;
  selected.setBackground(colours.brush(QPalette::Highlight));
  selected.setForeground(colours.brush(QPalette::HighlightedText));
  const qreal blank = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
  const int row_height = layout_.RowHeight();
  const auto [from, to] = Selection();

  // Limited to the last row, since the text may have become shorter than the bar's position
  // suggests.
  const MemoLayout::Row top = layout_.RowAt(std::min(TopRow(), layout_.RowCount() - 1));
  const qreal left = TextLeft();
  // Drawing begins with the whole line, even when its first rows are scrolled off. With 16 pixel
  // rows and the third wrapped row on top, the line starts 32 pixels above the margin.
  qreal y = kMargin - static_cast<qreal>(top.subline) * row_height;
  std::size_t line = top.line;
  for (; line < layout_.LineCount() && y < viewport()->height(); ++line) {
    QTextLayout& layout = layout_.Layout(line);
    QList<QTextLayout::FormatRange> marks;
    if (from != to && from.line <= line && line <= to.line) {
      const int start = from.line == line ? from.column : 0;
      const int end = to.line == line ? to.column : static_cast<int>(layout.text().size());
      // An empty line inside the selection gets no mark of its own, only the highlight for its
      // break.
      if (end > start) marks.append({start, end - start, selected});
      if (to.line > line) {
        // The line break is selected too: a blank's width of highlight after the text.
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        painter.fillRect(QRectF(left + last.naturalTextWidth(), y + last.y(), blank, row_height),
                         colours.brush(QPalette::Highlight));
      }
    }
    layout.draw(&painter, QPointF(left, y), marks, event->rect());
    if (cursor_shown_ && cursor_.line == line) {
      layout.drawCursor(&painter, QPointF(left, y), cursor_.column, 1);
    }
    y += static_cast<qreal>(std::max(1, layout.lineCount())) * row_height;
  }
  layout_.KeepNear(top.line, line);
  // A line wider than the scroll bar knew came into view.
  if (layout_.Wrapping() == Wrapping::kNone && layout_.ContentWidth() > content_width_) {
    // Queued until the painting is over, because changing the range can move the bar and ask for
    // another repaint.
    QMetaObject::invokeMethod(this, &TMemo::UpdateScrollBars, Qt::QueuedConnection);
  }
}

bool TMemo::HandleMoveKey(QKeyEvent* event) {
  struct KeyMove {
    QKeySequence::StandardKey key;
    Move move;
    Selecting selecting;
  };
  // Pairs each movement with its selecting form, by standard key, so that the platform decides
  // which keys are meant.
  static const KeyMove kMoves[] = {
      {QKeySequence::MoveToPreviousChar, Move::kPreviousCharacter, Selecting::kNo},
      {QKeySequence::SelectPreviousChar, Move::kPreviousCharacter, Selecting::kYes},
      {QKeySequence::MoveToNextChar, Move::kNextCharacter, Selecting::kNo},
      {QKeySequence::SelectNextChar, Move::kNextCharacter, Selecting::kYes},
      {QKeySequence::MoveToPreviousWord, Move::kPreviousWord, Selecting::kNo},
      {QKeySequence::SelectPreviousWord, Move::kPreviousWord, Selecting::kYes},
      {QKeySequence::MoveToNextWord, Move::kNextWord, Selecting::kNo},
      {QKeySequence::SelectNextWord, Move::kNextWord, Selecting::kYes},
      {QKeySequence::MoveToPreviousLine, Move::kPreviousRow, Selecting::kNo},
      {QKeySequence::SelectPreviousLine, Move::kPreviousRow, Selecting::kYes},
      {QKeySequence::MoveToNextLine, Move::kNextRow, Selecting::kNo},
      {QKeySequence::SelectNextLine, Move::kNextRow, Selecting::kYes},
      {QKeySequence::MoveToPreviousPage, Move::kPreviousPage, Selecting::kNo},
      {QKeySequence::SelectPreviousPage, Move::kPreviousPage, Selecting::kYes},
      {QKeySequence::MoveToNextPage, Move::kNextPage, Selecting::kNo},
      {QKeySequence::SelectNextPage, Move::kNextPage, Selecting::kYes},
      {QKeySequence::MoveToStartOfLine, Move::kRowStart, Selecting::kNo},
      {QKeySequence::SelectStartOfLine, Move::kRowStart, Selecting::kYes},
      {QKeySequence::MoveToEndOfLine, Move::kRowEnd, Selecting::kNo},
      {QKeySequence::SelectEndOfLine, Move::kRowEnd, Selecting::kYes},
      {QKeySequence::MoveToStartOfDocument, Move::kTextStart, Selecting::kNo},
      {QKeySequence::SelectStartOfDocument, Move::kTextStart, Selecting::kYes},
      {QKeySequence::MoveToEndOfDocument, Move::kTextEnd, Selecting::kNo},
      {QKeySequence::SelectEndOfDocument, Move::kTextEnd, Selecting::kYes},
  };
  for (const KeyMove& key_move : kMoves) {
    if (event->matches(key_move.key)) {
      MoveBy(key_move.move, key_move.selecting);
      return true;
    }
  }
  return false;
}

bool TMemo::HandleEditKey(QKeyEvent* event) {
  if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::Cut)) {
    Cut();
  } else if (event->matches(QKeySequence::Paste)) {
    Paste();
  } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
    DeleteBy(Move::kPreviousWord);
  } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
    DeleteBy(Move::kNextWord);
  } else if (event->matches(QKeySequence::Delete)) {
    DeleteBy(Move::kNextCharacter);
  } else if (event->key() == Qt::Key_Backspace &&
             (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
    // Shift is allowed for, so Backspace still deletes while it is held; a Backspace with other
    // modifiers is left to the bindings tested above.
    DeleteBy(Move::kPreviousCharacter);
  } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
             event->matches(QKeySequence::InsertLineSeparator)) {
    Insert("\n");
  } else if (IsTypedText(*event)) {
    // Tested last, after the commands have had their chance at the key.
    Insert(FromQString(event->text()));
  } else {
    // Untaken keys go on to the base class through keyPressEvent.
    return false;
  }
  return true;
}

void TMemo::keyPressEvent(QKeyEvent* event) {
  SyncNow();
  if (HandleMoveKey(event) || HandleEditKey(event)) {
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
  // Only finished text is inserted; a composition still under way leaves the memo unchanged.
  if (!event->commitString().isEmpty()) Insert(FromQString(event->commitString()));
  event->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle:
      // The rectangle is asked for in the widget's coordinates, while CursorRect answers in the
      // viewport's. The cast is needed because finding the cursor may lay out its line.
      return const_cast<TMemo*>(this)->CursorRect().translated(viewport()->pos());
    case Qt::ImFont:
      return font();
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void TMemo::mousePressEvent(QMouseEvent* event) {
  SyncNow();
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  desired_x_.reset();
  mouse_at_ = event->position().toPoint();
  selecting_with_mouse_ = true;
  const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
  // With Shift the old anchor stays, so the selection reaches from there to the click.
  MoveCursor(PositionAt(mouse_at_), extend ? Selecting::kYes : Selecting::kNo);
}

void TMemo::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_with_mouse_ || (event->buttons() & Qt::LeftButton) == 0) return;
  mouse_at_ = event->position().toPoint();
  // Outside the view the selection goes on growing while the mouse stays there.
  if (viewport()->rect().contains(mouse_at_)) {
    auto_scroll_.stop();
  } else if (!auto_scroll_.isActive()) {
    // A mouse held still sends no move events, so the timer repeats the last position through
    // AutoScroll.
    auto_scroll_.start(kAutoScrollMs, this);
  }
  MoveCursor(PositionAt(mouse_at_), Selecting::kYes);
}

void TMemo::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseReleaseEvent(event);
    return;
  }
  selecting_with_mouse_ = false;
  auto_scroll_.stop();
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseDoubleClickEvent(event);
    return;
  }
  // The word (or the run of blanks) under the mouse.
  const Position at = PositionAt(event->position().toPoint());
  // The handler set for double clicks comes first; when it returns true, no word is selected.
  if (line_double_click_ && line_double_click_(at.line)) return;
  const QString& text = layout_.Text(at.line);
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
  words.setPosition(at.column);
  // A click exactly at a word's start keeps that start; going back a boundary would select from
  // the previous item. In "foo bar" columns 4 and 5 both give 4 to 7.
  const qsizetype start = words.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem)
                              ? at.column
                              : words.toPreviousBoundary();
  // toPreviousBoundary has moved the finder, so it is set back before looking for the end.
  words.setPosition(at.column);
  const qsizetype end = words.toNextBoundary();
  anchor_ = {at.line, static_cast<int>(std::max<qsizetype>(0, start))};
  // The finder answers -1 when there is no further boundary; the end of the line then serves, as 0
  // does for the start.
  MoveCursor({at.line, static_cast<int>(end < 0 ? text.size() : end)}, Selecting::kYes);
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  const auto add = [&](const QString& text, void (TMemo::*action)(), bool enabled) {
    QAction* item = menu.addAction(text);
    item->setEnabled(enabled);
    connect(item, &QAction::triggered, this, action);
  };
  const QMimeData* clipboard = QApplication::clipboard()->mimeData();
  const bool can_paste =
      clipboard != nullptr && (clipboard->hasText() || clipboard->hasFormat(ClipboardFormat()));
  add(tr("Cu&t"), &TMemo::Cut, HasSelection());
  add(tr("&Copy"), &TMemo::Copy, HasSelection());
  add(tr("&Paste"), &TMemo::Paste, can_paste);
  add(tr("&Delete"), &TMemo::DeleteSelection, HasSelection());
  menu.addSeparator();
  add(tr("Select &All"), &TMemo::SelectAll, true);
  if (menu_addition_) {
    menu.addSeparator();
    // Opened with the mouse, the added items concern the line under the pointer; opened from the
    // keyboard, the cursor's line.
    menu_addition_(menu, event->reason() == QContextMenuEvent::Mouse
                             ? LineAt(viewport()->mapFromGlobal(event->globalPos()))
                             : cursor_.line);
  }
  menu.exec(event->globalPos());
}

void TMemo::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  RestartBlink();
  viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  blink_.stop();
  cursor_shown_ = false;
  viewport()->update();
}

void TMemo::RestartBlink() {
  // Shown at once after each move, so the cursor does not vanish while it travels.
  cursor_shown_ = hasFocus();
  const int flash = QApplication::cursorFlashTime();
  // The flash time covers one showing and one hiding, so each lasts half of it: 1000 ms gives 500.
  // Below 2, which includes 0 for no blinking, the cursor stays steadily visible.
  if (cursor_shown_ && flash >= 2) {
    blink_.start(flash / 2, this);
  } else {
    blink_.stop();
  }
}

void TMemo::AutoScroll() {
  if (!selecting_with_mouse_) {
    auto_scroll_.stop();
    return;
  }
  // The mouse position is the same, but each step scrolls the view, so the next one reaches
  // further rows until the text ends.
  MoveCursor(PositionAt(mouse_at_), Selecting::kYes);
}

void TMemo::timerEvent(QTimerEvent* event) {
  if (event->timerId() == blink_.timerId()) {
    cursor_shown_ = !cursor_shown_;
    viewport()->update();
  } else if (event->timerId() == auto_scroll_.timerId()) {
    AutoScroll();
  } else {
    // The base class may run timers of its own, so unknown ids are passed on.
    QAbstractScrollArea::timerEvent(event);
  }
}

}  // namespace kestrawin
