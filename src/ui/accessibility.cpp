/*
 * Gives Qt's accessibility layer an interface object for two kinds of control. Once
 * InstallAccessibility has run, Qt hands objects to InterfaceFor, which answers a memo with an
 * editable text and a static text with a link. Neither object keeps a copy of what it tells: each
 * asks its widget at the time of the call. The memo's object also translates between Qt's flat
 * offsets and the memo's own positions.
 */
#include "ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <algorithm>

#include "ui/controls.h"
#include "ui/memo.h"

namespace kestrawin {

// The memo's text as a screen reader reads it. A friend of TMemo: it works on the memo's own
// cursor, selection and edits, so that what it does is what the keyboard would do.
class MemoAccessible : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
 public:
  explicit MemoAccessible(TMemo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

  // Qt casts the returned void pointer straight to the interface it asked for. The bases of this
  // class lie at different addresses, so each must be cast to its own type before it is returned.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface) {
      return static_cast<QAccessibleEditableTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return Memo().WholeText();
    return QAccessibleWidget::text(kind);
  }

  // QAccessibleTextInterface.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    // The memo has at most one selection, with index 0; for any other index, or with nothing
    // selected, both ends stay 0.
    if (index != 0 || !Memo().HasSelection()) return;
    const auto [from, to] = Memo().Selection();
    *start = Memo().OffsetOf(from);
    *end = Memo().OffsetOf(to);
  }
  int selectionCount() const override { return Memo().HasSelection() ? 1 : 0; }
  // With room for only one selection, adding one replaces the one there.
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    // The cursor is moved to where it already stands, with selecting off, so the selection goes
    // and the cursor stays.
    if (index == 0) Memo().MoveCursor(Memo().cursor_, TMemo::Selecting::kNo);
  }
  void setSelection(int index, int start, int end) override {
    if (index != 0) return;
    // The anchor is set before the move, which then carries only the cursor; the selection runs
    // from start to end with the cursor at end.
    Memo().anchor_ = Memo().PositionOf(start);
    Memo().MoveCursor(Memo().PositionOf(end), TMemo::Selecting::kYes);
  }
  int cursorPosition() const override { return Memo().OffsetOf(Memo().cursor_); }
  void setCursorPosition(int position) override {
    Memo().MoveCursor(Memo().PositionOf(position), TMemo::Selecting::kNo);
  }
  QString text(int start, int end) const override {
    const QString& whole = Memo().WholeText();
    // Offsets out of range are brought in. In a text of 5 units, 3 to 9 gives the last two units,
    // and 4 to 2 gives an empty string, because end is never taken below start.
    start = std::clamp(start, 0, static_cast<int>(whole.size()));
    end = std::clamp(end, start, static_cast<int>(whole.size()));
    return whole.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(Memo().WholeText().size()); }
  QRect characterRect(int offset) const override {
    const TMemo::Position at = Memo().PositionOf(offset);
    // The memo answers in viewport coordinates, while Qt wants the screen's, so the corner is
    // mapped and the size kept.
    const QRect rect = Memo().CharacterRect(at);
    return QRect(Memo().viewport()->mapToGlobal(rect.topLeft()), rect.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint in_view = Memo().viewport()->mapFromGlobal(point);
    if (!Memo().viewport()->rect().contains(in_view)) return -1;
    return Memo().OffsetOf(Memo().PositionAt(in_view));
  }
  void scrollToSubstring(int start, int end) override {
    // Done by moving the cursor, to the end and then to the start, so the start is visited last
    // and the cursor is left there.
    setCursorPosition(end);
    setCursorPosition(start);
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

  // QAccessibleEditableTextInterface: each as the keyboard would do it, the cursor after it.
  void deleteText(int start, int end) override { replaceText(start, end, {}); }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  void replaceText(int start, int end, const QString& text) override {
    Memo().ReplaceRange(Memo().PositionOf(start), Memo().PositionOf(end), Memo().BytesOf(text));
  }

 private:
  // The cast holds because the constructor takes nothing but a TMemo.
  TMemo& Memo() const { return *static_cast<TMemo*>(widget()); }
};

namespace {

// The footer: a link whose press opens what a click opens.
class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(TStaticText* link) : QAccessibleWidget(link, QAccessible::Link) {}

  QString text(QAccessible::Text kind) const override {
    QString text = QAccessibleWidget::text(kind);
    // The link's own text serves as its name only when Qt has found no other.
    if (kind == QAccessible::Name && text.isEmpty()) text = Link().text();
    return text;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction()) Link().Activate();
  }

 private:
  TStaticText& Link() const { return *static_cast<TStaticText*>(widget()); }
};

QAccessibleInterface* InterfaceFor(const QString&, QObject* object) {
  if (auto* memo = qobject_cast<TMemo*>(object)) return new MemoAccessible(memo);
  if (auto* link = qobject_cast<TStaticText*>(object)) return new LinkAccessible(link);
  // Null tells Qt to go on to its other factories, so the other widgets keep their usual
  // interfaces.
  return nullptr;
}

}  // namespace

void InstallAccessibility() {
  // A local static is initialised once, however often the function is called, so each TStaticText
  // can call it from its constructor.
  static const bool installed = [] {
    QAccessible::installFactory(InterfaceFor);
    return true;
  }();
  (void)installed;
}

}  // namespace kestrawin
