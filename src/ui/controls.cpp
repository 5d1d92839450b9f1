/*
 * Fits Qt's basic widgets to a layout with fixed places and to text of one line. A label sizes
 * itself around its text, while the edit, check box and button keep the size they are given and
 * can be asked whether their text fits. Text that the user pastes, drops or commits through an
 * input method passes through FirstLine before it reaches QLineEdit. Buttons and links answer
 * Enter themselves and ignore its repeats.
 */
#include "ui/controls.h"

#include <cmath>
#include <limits>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStylePainter>

#include "ui/accessibility.h"

namespace kestrawin {

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  setAutoFillBackground(true);
  QPalette colours = palette();
  // The automatic fill paints with the Window role, so that role is given the button colour; child
  // widgets inherit it with the palette.
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
}

TLabel::TLabel(const QString& caption, QWidget* parent) : QLabel(parent) {
  // Plain text keeps a caption with "<" or "&lt;" in it from being read as markup.
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setFocusPolicy(Qt::NoFocus);
  SetCaption(caption);
}

void TLabel::SetCaption(const QString& caption) {
  setText(caption);
  FitToText();
}

// The origin is where the text starts, not the widget's corner, which FitToText may put further
// left.
void TLabel::PlaceText(QPoint origin) {
  origin_ = origin;
  FitToText();
}

void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A new font changes every measure; origin_ is kept, so the text starts at the same place as
  // before.
  if (event->type() == QEvent::FontChange) FitToText();
}

// True at 1.25 or 1.5, false at 1 or 2.
bool HasFractionalPixelRatio(const QWidget& widget) {
  const qreal ratio = widget.devicePixelRatioF();
  return ratio != std::floor(ratio);
}

// Returns true when the frame has been painted here, false when that is left to the caller. It
// must be called while the area itself is being painted, as a QPainter can be opened on a widget
// only then.
bool PaintFrameAtFractionalRatio(QAbstractScrollArea& area) {
  const bool fractional = HasFractionalPixelRatio(area);
  // At a fractional ratio the viewport no longer fills its own background; the fill below covers
  // the whole area, the part under the viewport included.
  area.viewport()->setAutoFillBackground(!fractional);
  if (!fractional || area.frameWidth() == 0) return false;
  QPainter painter(&area);
  const QRectF box = QRectF(area.rect());
  painter.fillRect(box, area.palette().brush(QPalette::Base));
  const QColor line = area.palette().color(QPalette::Window).darker(140);
  painter.fillRect(QRectF(box.left(), box.top(), box.width(), 1), line);
  // The bottom and right of a QRectF are its true edges, not one less as in a QRect, so a strip
  // one unit wide starts at the edge minus 1.
  painter.fillRect(QRectF(box.left(), box.bottom() - 1, box.width(), 1), line);
  painter.fillRect(QRectF(box.left(), box.top(), 1, box.height()), line);
  painter.fillRect(QRectF(box.right() - 1, box.top(), 1, box.height()), line);
  return true;
}

void TLabel::FitToText() {
  const QFontMetrics metrics(font());
  const int advance = metrics.horizontalAdvance(text());
  const QRect ink = metrics.boundingRect(text());
  const int slack = HasFractionalPixelRatio(*this) ? 1 : 0;
  // Ink can reach left of where the text starts, as with a slanted letter: an ink.left() of -2
  // gives a lead of 2, or 3 with the slack of a fractional ratio.
  const int lead = std::max(0, -ink.left()) + slack;
  // A QRect's right() is the last column inside it, hence the + 1. With an advance of 40 and ink
  // up to column 41, the trail is 2.
  const int trail = std::max(0, ink.right() + 1 - advance) + slack;
  setContentsMargins(lead, 0, trail, 0);
  // As high as a line of the font, or as the ink below the top of that line reaches, if further.
  const int height = std::max(metrics.height(), metrics.ascent() + ink.bottom() + 1);
  // The shift to the left cancels the left margin: with an origin at 20 and a lead of 2 the widget
  // starts at 18 and its text still at 20.
  setGeometry(origin_.x() - lead, origin_.y(), advance + lead + trail, height);
}

namespace {

// Swallows key presses that would type a character while Alt is held. Returning true ends the
// event before the watched control sees it.
class AltChordFilter : public QObject {
 public:
  explicit AltChordFilter(QObject* parent) : QObject(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && IsAltChordText(*static_cast<QKeyEvent*>(event))) {
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  static bool IsAltChordText(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    // Alt together with Ctrl is let through, because AltGr arrives as that pair on Windows and
    // types ordinary characters. Keys with no printable text, such as Alt+Left, pass too.
    return (modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) &&
           !key.text().isEmpty() && key.text().front().isPrint();
  }
};

}  // namespace

void RefuseAltChordText(QWidget* text_control) {
  // The control is the filter's parent, so the filter is deleted with it.
  text_control->installEventFilter(new AltChordFilter(text_control));
}

// An edit has no length limit of its own (Qt's default would cut text at 32767 characters).
TEdit::TEdit(const QString& text, QWidget* parent) : QLineEdit(parent) {
  // The limit is lifted before the text is set, or a long text would be cut on its way in.
  setMaxLength(std::numeric_limits<int>::max());
  setText(text);
  RefuseAltChordText(this);
}

bool TEdit::LineFits() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  // The edit keeps one pixel above and below the line inside its contents.
  const QRect contents = style()
                             ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                             .marginsRemoved(textMargins())
                             .adjusted(0, 1, 0, -1);
  // With contents 18 high, 16 are left for the line: a font of height 16 fits, one of 17 does not.
  return fontMetrics().height() <= contents.height();
}

// The break itself is left out, and a text that begins with one gives an empty string. Callers
// also compare the result with the input to learn whether there was a break at all.
QString FirstLine(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator) {
      return text.left(i);
    }
  }
  return text;
}

void TEdit::PasteFirstLine(QClipboard::Mode mode) {
  if (isReadOnly()) return;
  const QString text = FirstLine(QApplication::clipboard()->text(mode));
  // insert replaces the selection, so with text selected even an empty first line has an effect:
  // it deletes that text.
  if (!text.isEmpty() || hasSelectedText()) insert(text);
}

void TEdit::keyPressEvent(QKeyEvent* event) {
  // Caught before QLineEdit sees it, whose own paste would not stop at the first line.
  if (event->matches(QKeySequence::Paste)) {
    PasteFirstLine();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

// A middle click pastes the mouse selection where the system has one (X11).
void TEdit::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
    // With the selection dropped and the cursor moved, the paste goes in at the clicked place and
    // replaces nothing.
    deselect();
    setCursorPosition(cursorPositionAt(event->position().toPoint()));
    PasteFirstLine(QClipboard::Selection);
    event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
}

// The edit's menu, as Qt's own for a line edit, but its Paste brings the first line only.
void TEdit::contextMenuEvent(QContextMenuEvent* event) {
  // popup() returns at once, so the menu has to outlive this call; it is made on the heap and
  // deletes itself when closed.
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const auto add = [&](const QString& text, QKeySequence::StandardKey key, bool enabled,
                       const char* name, auto action) {
    // The key shown beside the text, as in Qt's own menu; the edit itself answers it.
    const QString keys = QKeySequence(key).toString(QKeySequence::NativeText);
    QAction* item =
        menu->addAction(keys.isEmpty() ? text : text + QLatin1Char('\t') + keys, this, action);
    item->setObjectName(QLatin1String(name));
    item->setEnabled(enabled);
  };
  const bool writable = !isReadOnly();
  const bool selected = hasSelectedText();
  add(tr("&Undo"), QKeySequence::Undo, writable && isUndoAvailable(), "edit-undo",
      [this] { undo(); });
  add(tr("&Redo"), QKeySequence::Redo, writable && isRedoAvailable(), "edit-redo",
      [this] { redo(); });
  menu->addSeparator();
  add(tr("Cu&t"), QKeySequence::Cut, writable && selected, "edit-cut", [this] { cut(); });
  add(tr("&Copy"), QKeySequence::Copy, selected, "edit-copy", [this] { copy(); });
  add(tr("&Paste"), QKeySequence::Paste, writable && !QApplication::clipboard()->text().isEmpty(),
      "edit-paste", [this] { PasteFirstLine(); });
  // UnknownKey has no key text, so this item is added without a tab and a shortcut.
  add(tr("Delete"), QKeySequence::UnknownKey, writable && selected, "edit-delete",
      [this] { del(); });
  menu->addSeparator();
  add(tr("Select All"), QKeySequence::SelectAll, !text().isEmpty(), "select-all",
      [this] { selectAll(); });
  menu->popup(event->globalPos());
}

void TEdit::dropEvent(QDropEvent* event) {
  const QMimeData* dropped = event->mimeData();
  // A drop without text or with a single line goes to Qt untouched.
  if (dropped == nullptr || !dropped->hasText() || FirstLine(dropped->text()) == dropped->text()) {
    QLineEdit::dropEvent(event);
    return;
  }
  // Qt is given a substitute event that differs only in its text. The data lives on the stack,
  // which is enough because the event is handled before this method returns.
  QMimeData first_line;
  first_line.setText(FirstLine(dropped->text()));
  QDropEvent in_one_line(event->position(), event->possibleActions(), &first_line, event->buttons(),
                         event->modifiers(), event->type());
  in_one_line.setDropAction(event->proposedAction());
  QLineEdit::dropEvent(&in_one_line);
  // Qt has set the outcome on the substitute, so it is copied back to the event that the drag and
  // drop system reads.
  event->setDropAction(in_one_line.dropAction());
  event->setAccepted(in_one_line.isAccepted());
}

void TEdit::inputMethodEvent(QInputMethodEvent* event) {
  const QString committed = event->commitString();
  if (FirstLine(committed) == committed) {
    QLineEdit::inputMethodEvent(event);
    return;
  }
  // Only the committed text is shortened; the preedit text, its attributes and the replaced range
  // are passed on as they came.
  QInputMethodEvent in_one_line(event->preeditString(), event->attributes());
  in_one_line.setCommitString(FirstLine(committed), event->replacementStart(),
                              event->replacementLength());
  QLineEdit::inputMethodEvent(&in_one_line);
  event->accept();
}

void TEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // A click, a return to the window or a closing menu keeps the cursor and selection as they are.
  // Focus gained otherwise, as by Tab, selects the whole text so that typing replaces it.
  switch (event->reason()) {
    case Qt::MouseFocusReason:
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
      break;
    default:
      selectAll();
  }
}

TCheckBox::TCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {}

// The box is kept to four fifths of a text line, as on the desktop the layout was made for, so
// that the caption keeps the width it was measured for.
QRect TCheckBox::IndicatorRect() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
  // The box is at least 10 wide unless the style's own is smaller. With a font height of 20 and a
  // style box of 18 the side is 16; a style box of 13 stays 13.
  const int side = std::min(box.width(), std::max(10, fontMetrics().height() * 4 / 5));
  return QRect(box.left(), (height() - side) / 2, side, side);
}

QRect TCheckBox::CaptionRect() const {
  const int gap = 3;
  QRect caption = rect();
  // right() is the last column of the box, so a box from 0 to 15 puts the caption at 19.
  caption.setLeft(IndicatorRect().right() + 1 + gap);
  return caption;
}

bool TCheckBox::CaptionFits() const {
  const QRect caption = CaptionRect();
  // The caption is wrapped at the real width but with no limit on height, so lines that would fall
  // below the widget are counted and make the test fail.
  const QRect unbounded(caption.left(), caption.top(), caption.width(), QWIDGETSIZE_MAX);
  return caption.contains(fontMetrics().boundingRect(unbounded, Qt::TextWordWrap, text()));
}

// Box and caption are drawn here rather than by QCheckBox, so that they lie where IndicatorRect
// and CaptionRect say.
void TCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.rect = IndicatorRect();
  painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, option);
  const QRect caption = CaptionRect();
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  // Centred beside the box; a caption taller than the box keeps its first lines whole.
  int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
  if (painter.boundingRect(caption, flags, text()).height() > caption.height()) {
    flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  }
  const QRect used = painter.boundingRect(caption, flags, text());
  painter.drawText(caption, flags, text());
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = used.intersected(caption).adjusted(-1, 0, 1, 0);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

// The whole widget takes the click, as the style's own click area does not know the geometry
// painted here.
bool TCheckBox::hitButton(const QPoint& pos) const {
  return rect().contains(pos);
}

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  // Keeps a dialog from choosing this button as the one pressed by Enter in another control.
  setAutoDefault(false);
  setDefault(false);
}

bool TButton::CaptionFits() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  // Measured as drawn, without the mnemonic's ampersand: "&Go" counts as "Go".
  const QSize caption = fontMetrics().size(Qt::TextShowMnemonic, text());
  return caption.width() <= contents.width() && caption.height() <= contents.height();
}

void TButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // The keypad's Enter carries KeypadModifier, which is therefore masked out; with Shift, Ctrl or
  // Alt the key goes on to Qt.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // A held key repeats: only its first press clicks, so that holding Enter on Go! cannot also
    // press Stop, which takes the focus during the run.
    if (!event->isAutoRepeat()) click();
    // A repeat is accepted too, or it would travel on to the parent widget.
    event->accept();
    return;
  }
  QPushButton::keyPressEvent(event);
}

TStaticText::TStaticText(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setFrameStyle(QFrame::NoFrame);
  setCursor(Qt::PointingHandCursor);
  // The keyboard's way to the link: Tab reaches it, a click does not take the focus from where it
  // is.
  setFocusPolicy(Qt::TabFocus);
  // Puts the factory in place that describes this control to screen readers as a link.
  InstallAccessibility();
}

void TStaticText::keyPressEvent(QKeyEvent* event) {
  const bool press = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                     event->key() == Qt::Key_Space;
  if (press && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (!event->isAutoRepeat()) Activate();
    event->accept();
    return;
  }
  QLabel::keyPressEvent(event);
}

void TStaticText::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  QStyleOptionFocusRect focus;
  focus.initFrom(this);
  const QRect text = fontMetrics().boundingRect(contentsRect(), alignment(), this->text());
  // The focus frame follows the text, not the whole label: two units wider on each side, but never
  // beyond the widget.
  focus.rect = text.adjusted(-2, 0, 2, 0).intersected(rect());
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void TStaticText::mousePressEvent(QMouseEvent* event) {
  // A press with another button clears the mark, so a click needs the left button for both press
  // and release.
  pressed_ = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void TStaticText::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the label calls the click off. The result is worked out before the mark is
  // cleared.
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QLabel::mouseReleaseEvent(event);
  // Emitted last, so nothing of this object is touched after the handlers have run.
  if (click) emit Click();
}

}  // namespace kestrawin
