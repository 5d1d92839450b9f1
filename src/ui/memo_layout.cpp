/*
 * Turns stored lines into laid-out text on demand and translates between lines and rows. Text,
 * byte counts and layouts are all reached through one lookup, which converts a line on first use
 * and keeps the result by line number. When wrapping, row numbers come from a table of running
 * totals that needs every line laid out; otherwise a row is simply a line. A new font or wrap
 * width drops all cached layouts, so references handed out before then must not be kept.
 */
#include "ui/memo_layout.h"

#include <QFontMetricsF>
#include <QtMath>
#include <algorithm>

#include "platform/code_page.h"
#include "ui/line_store.h"
#include "ui/program_text.h"

namespace kestrawin {

namespace {

// A line that does not wrap is laid out on a line this wide; it never breaks.
constexpr qreal kNoWrapWidth = 1e7;
// Tab stops every eight average characters, as in the memo users know.
constexpr int kTabStopChars = 8;
// Layouts kept on either side of the lines in view, for short scrolls.
constexpr std::size_t kKeptAround = 64;

bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}
bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

// The text as drawn, one unit for one unit so that positions in it are positions in the text: a
// lone surrogate (an invalid byte) becomes U+FFFD, a control character its picture (CR as
// U+240D), and a line or paragraph separator U+FFFD, so that a line is never broken in two.
QString DrawnText(const QString& text) {
  QString drawn = text;
  for (qsizetype i = 0; i < drawn.size(); ++i) {
    const char16_t unit = drawn[i].unicode();
    // A valid pair is stepped over whole, so the next branch meets only lone halves.
    if (IsHighSurrogate(unit) && i + 1 < drawn.size() && IsLowSurrogate(drawn[i + 1].unicode())) {
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit) || unit == 0x2028 || unit == 0x2029) {
      drawn[i] = QChar::ReplacementCharacter;
    } else if ((unit < 0x20 && unit != '\t') || unit == 0x7F) {
      // 0x7F needs its own case: adding it to 0x2400 gives U+247F, which is no control picture.
      drawn[i] = QChar(unit == 0x7F ? char16_t{0x2421} : static_cast<char16_t>(0x2400 + unit));
    }
  }
  return drawn;
}

}  // namespace

MemoLayout::MemoLayout(const LineStore& store, MemoWrapping wrapping)
    : store_(store), wrapping_(wrapping), measured_candidate_(LineStore::kNone) {
  option_.setWrapMode(wrapping == MemoWrapping::kNone ? QTextOption::NoWrap
                                                      : QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Gives the row height and tab stops values from the default font before the owner sets one.
  SetFont(font_);
}

void MemoLayout::SetFont(const QFont& font) {
  font_ = font;
  const QFontMetricsF metrics(font_);
  row_height_ = std::max(1, qCeil(metrics.height()));
  option_.setTabStopDistance(kTabStopChars * metrics.averageCharWidth());
  Forget();
}

void MemoLayout::SetWrapWidth(int width) {
  width = std::max(1, width);
  // An unchanged width returns early, so the layouts survive a resize that does not alter it.
  if (wrapping_ == MemoWrapping::kNone || width == wrap_width_) return;
  wrap_width_ = width;
  Forget();
}

// The running total of laid-out lines goes on, and first_rows_ stays stale until rows_known_ makes
// CountRows rebuild it.
void MemoLayout::Forget() {
  shown_.clear();
  empty_line_.reset();
  rows_known_ = false;
  widest_ = 0;
  measured_candidate_ = LineStore::kNone;
}

std::size_t MemoLayout::LineCount() const {
  return std::max<std::size_t>(1, store_.Count());
}

std::size_t MemoLayout::RowCount() {
  if (wrapping_ == MemoWrapping::kNone) return LineCount();
  CountRows();
  return first_rows_.back();
}

MemoLayout::Row MemoLayout::RowAt(std::size_t row) {
  if (wrapping_ == MemoWrapping::kNone) return {row, 0};
  CountRows();
  const auto after = std::upper_bound(first_rows_.begin(), first_rows_.end() - 1, row);
  const auto line = static_cast<std::size_t>(after - first_rows_.begin()) - 1;
  return {line, static_cast<int>(row - first_rows_[line])};
}

std::size_t MemoLayout::FirstRowOf(std::size_t line) {
  if (wrapping_ == MemoWrapping::kNone) return line;
  CountRows();
  return first_rows_[line];
}

void MemoLayout::CountRows() {
  if (rows_known_) return;
  first_rows_.assign(1, 0);
  for (std::size_t line = 0; line < LineCount(); ++line) {
    first_rows_.push_back(first_rows_.back() +
                          static_cast<std::size_t>(std::max(1, Layout(line).lineCount())));
  }
  rows_known_ = true;
}

const QString& MemoLayout::Text(std::size_t line) {
  return ShownLine(line).text;
}

std::size_t MemoLayout::ShownBytes(std::size_t line) {
  return ShownLine(line).bytes;
}

QTextLayout& MemoLayout::Layout(std::size_t line) {
  return ShownLine(line).layout;
}

// Entries are held by pointer, so a returned reference stays valid while other lines are added to
// the map; Forget or KeepNear may end it.
MemoLayout::Shown& MemoLayout::ShownLine(std::size_t line) {
  // The one empty line of an empty store is not the first line appended later.
  if (line >= store_.Count()) {
    if (!empty_line_) {
      empty_line_ = std::make_unique<Shown>();
      LayOut(*empty_line_);
    }
    return *empty_line_;
  }
  std::unique_ptr<Shown>& slot = shown_[line];
  if (slot) return *slot;
  slot = std::make_unique<Shown>();
  std::string_view bytes = store_.Line(line);
  if (bytes.size() > kShownBytes) {
    const CodePage& code_page = CodePage::System();
    std::size_t cut = 0;
    // Walks whole characters from the start so that the cut never splits one: a two-byte character
    // at 262143 would end at 262145, past the limit of 262144, so the cut stays at 262143.
    while (cut < bytes.size()) {
      const std::size_t next = cut + code_page.CharLength(bytes, cut);
      if (next > kShownBytes) break;
      cut = next;
    }
    bytes = bytes.substr(0, cut);
  }
  slot->text = ToQString(bytes);
  slot->bytes = bytes.size();
  LayOut(*slot);
  return *slot;
}

void MemoLayout::LayOut(Shown& shown) {
  QTextLayout& layout = shown.layout;
  // The drawn copy has the same length as shown.text, so a column means the same place in both.
  layout.setText(DrawnText(shown.text));
  layout.setFont(font_);
  layout.setTextOption(option_);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  const qreal width =
      wrapping_ == MemoWrapping::kNone ? kNoWrapWidth : static_cast<qreal>(wrap_width_);
  qreal widest = 0;
  for (int subline = 0;; ++subline) {
    QTextLine text_line = layout.createLine();
    if (!text_line.isValid()) break;
    text_line.setLineWidth(width);
    // Sublines are spaced by the common row height, not their own, to agree with the row
    // arithmetic.
    text_line.setPosition(QPointF(0, static_cast<qreal>(subline) * row_height_));
    widest = std::max(widest, text_line.naturalTextWidth());
  }
  layout.endLayout();
  widest_ = std::max(widest_, qCeil(widest));
  ++laid_out_;
}

// Uses throwaway layouts, so the cached ones, the wrap width and the widest width stay as they
// are.
std::size_t MemoLayout::RowsAtWidth(int width) const {
  const std::size_t lines = LineCount();
  if (wrapping_ == MemoWrapping::kNone) return lines;
  std::size_t rows = 0;
  for (std::size_t line = 0; line < lines; ++line) {
    std::string_view bytes = line < store_.Count() ? store_.Line(line) : std::string_view();
    QTextLayout layout(DrawnText(ToQString(bytes.substr(0, kShownBytes))), font_);
    layout.setTextOption(option_);
    layout.beginLayout();
    for (QTextLine text_line = layout.createLine(); text_line.isValid();
         text_line = layout.createLine()) {
      text_line.setLineWidth(std::max(1, width));
      ++rows;
    }
    layout.endLayout();
  }
  return rows;
}

int MemoLayout::ContentWidth() {
  const std::size_t candidate = store_.WidestCandidate();
  if (candidate != LineStore::kNone && candidate != measured_candidate_) {
    // Called for its side effect: laying the line out raises widest_. Remembering the candidate
    // avoids laying it out again after KeepNear has dropped it.
    ShownLine(candidate);
    measured_candidate_ = candidate;
  }
  return widest_;
}

void MemoLayout::KeepNear(std::size_t first, std::size_t last) {
  if (wrapping_ != MemoWrapping::kNone) return;
  if (shown_.size() <= 2 * (last - first + 1 + kKeptAround)) return;
  const std::size_t from = first > kKeptAround ? first - kKeptAround : 0;
  const std::size_t to = last + kKeptAround;
  std::erase_if(shown_, [&](const auto& entry) { return entry.first < from || entry.first > to; });
}

}  // namespace kestrawin
