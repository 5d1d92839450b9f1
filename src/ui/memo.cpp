#include "ui/memo.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace kestrawin {

TMemo::TMemo(Wrapping wrapping, ScrollBars scroll_bars, QWidget* parent)
    : QPlainTextEdit(parent), lines_(*this) {
  setTabChangesFocus(true);
  setLineWrapMode(wrapping == Wrapping::kNone ? NoWrap : WidgetWidth);
  const Qt::ScrollBarPolicy policy =
      scroll_bars == ScrollBars::kBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  setHorizontalScrollBarPolicy(policy);
  setVerticalScrollBarPolicy(policy);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!document()->isEmpty()) holds_one_empty_line_ = false;
  });
}

void TMemoLines::Clear() {
  memo_.pending_.clear();
  memo_.clear();
  memo_.holds_one_empty_line_ = false;
}

void TMemoLines::Append(const QString& line) {
  memo_.AppendLater(line);
}

void TMemoLines::Assign(const QStringList& lines) {
  memo_.pending_.clear();
  memo_.setPlainText(lines.join(u'\n'));
  memo_.holds_one_empty_line_ = lines.size() == 1 && lines.front().isEmpty();
}

int TMemoLines::Count() const {
  memo_.Flush();
  const QTextDocument* document = memo_.document();
  if (document->isEmpty()) return memo_.holds_one_empty_line_ ? 1 : 0;
  return document->blockCount();
}

void TMemo::AppendLater(const QString& line) {
  pending_.append(line);
  if (flush_posted_) return;
  flush_posted_ = true;
  QMetaObject::invokeMethod(this, &TMemo::Flush, Qt::QueuedConnection);
}

void TMemo::Flush() {
  flush_posted_ = false;
  if (pending_.isEmpty()) return;
  QTextDocument* text = document();
  QTextCursor cursor(text);
  cursor.movePosition(QTextCursor::End);
  if (!text->isEmpty() || holds_one_empty_line_) cursor.insertBlock();
  cursor.insertText(pending_.join(u'\n'));
  pending_.clear();
  holds_one_empty_line_ = text->isEmpty();
  // The end of the report stays in view while lines arrive.
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->maximum());
}

QString TMemoLines::At(int index) const {
  if (index < 0 || index >= Count()) return {};
  return memo_.document()->findBlockByNumber(index).text();
}

QStringList TMemoLines::ToList() const {
  QStringList lines;
  for (int i = 0; i < Count(); ++i) lines.append(At(i));
  return lines;
}

}  // namespace kestrawin
