// The window's plain controls, as thin layers over Qt's widgets that add what the window relies
// on: edits that select their text when the focus comes other than by a mouse click, check boxes
// whose caption wraps over the box's width, a footer text that answers a click, and a panel with
// a raised one-pixel bevel in the button-face colour.
#pragma once

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kestrawin {

class TPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TPanel(QWidget* parent);
};

// Plain text only, and the size of that text in its font: as wide as the text advances, plus
// whatever a slanted glyph reaches out beyond that on either side (kept as contents margins, so
// that the text itself starts at the label's place). A new font resizes it as a new text does.
class TLabel : public QLabel {
  Q_OBJECT
 public:
  TLabel(const QString& caption, QWidget* parent);
  void SetCaption(const QString& caption);
  // Where the text starts: its left edge and the label's top.
  void PlaceText(QPoint origin);
  // Resizes to the text as it stands, in the label's font.
  void FitToText();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QPoint origin_;
};

// Whether the widget is drawn at a device pixel ratio that is not a whole number (a scale of 1.25
// or 1.5): a line one pixel wide then falls partly on device pixels that the next pixel's fill
// covers too, so frames and slanted glyphs keep a pixel more room there.
bool HasFractionalPixelRatio(const QWidget& widget);

// For a scroll area (a memo, a list) at a fractional pixel ratio, where the style's lines of one
// pixel fall partly outside the area's own pixels or under its view: paints the area's background
// and a frame of one pixel on each side as filled strips, which always cover a whole device pixel
// inside the area, and gives the view no background of its own. True when it painted; at a whole
// ratio it does nothing and the style paints as usual.
bool PaintFrameAtFractionalRatio(QAbstractScrollArea& area);

// Keeps an Alt+letter chord, which is a command and never text, from typing into a text control.
// Ctrl+Alt still types: it is AltGr on Windows.
void RefuseAltChordText(QWidget* text_control);

// An Alt+letter chord types nothing into it (RefuseAltChordText). It holds one line, as a
// single-line edit on Windows does: text that comes in with a line break (pasted by any route,
// dropped, or committed by an input method) brings only its first line.
class TEdit : public QLineEdit {
  Q_OBJECT
 public:
  TEdit(const QString& text, QWidget* parent);

  // Whether a line of the edit's font stands, at its full height, inside the part of the edit that
  // draws the text.
  bool LineFits() const;
  // Puts the first line of the clipboard's text (or of the mouse selection's, for
  // QClipboard::Selection) in place of the selection, as a paste does.
  void PasteFirstLine(QClipboard::Mode mode = QClipboard::Clipboard);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
};

// The text up to its first line break (LF, CR, or a Unicode line or paragraph separator).
QString FirstLine(const QString& text);

class TCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  TCheckBox(const QString& caption, QWidget* parent);

  // Where the caption is drawn, wrapped over its width: right of the box, the box's full height.
  QRect CaptionRect() const;
  // Whether every line of the caption, wrapped at the caption's width, stands inside it.
  bool CaptionFits() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QRect IndicatorRect() const;
};

// Never a default button: Enter in an edit does not press it. Enter on the button itself, when it
// has the focus, clicks it, as Space does.
class TButton : public QPushButton {
  Q_OBJECT
 public:
  TButton(const QString& caption, QWidget* parent);

  // Whether the caption's line stands inside the part of the button that draws it.
  bool CaptionFits() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// Centred text without a border and the hand pointer: a link, which emits Click on a left-button
// click, and on Enter or Space when Tab has brought the focus to it (it shows the focus then); to
// assistive technology a link that can be pressed (accessibility.h).
class TStaticText : public QLabel {
  Q_OBJECT
 public:
  TStaticText(const QString& caption, QWidget* parent);

  // Does what a click does.
  void Activate() { emit Click(); }

 signals:
  void Click();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool pressed_ = false;
};

}  // namespace kestrawin
