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
  memo_.clear();
  memo_.holds_one_empty_line_ = false;
}

void TMemoLines::Append(const QString& line) {
  QTextDocument* document = memo_.document();
  QTextCursor cursor(document);
  cursor.movePosition(QTextCursor::End);
  if (Count() > 0) cursor.insertBlock();
  cursor.insertText(line);
  memo_.holds_one_empty_line_ = document->isEmpty();
  // The end of the report stays in view while lines arrive.
  QScrollBar* bar = memo_.verticalScrollBar();
  bar->setValue(bar->maximum());
}

int TMemoLines::Count() const {
  const QTextDocument* document = memo_.document();
  if (document->isEmpty()) return memo_.holds_one_empty_line_ ? 1 : 0;
  return document->blockCount();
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
