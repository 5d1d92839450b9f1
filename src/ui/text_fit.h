// The one rule by which every text of the window fits the box that the layout gives it, at any
// density: the layout's positions and sizes are scaled exactly, but a font's height is scaled in
// whole pixels and its glyphs by the hinting at that size, so a text that fits its box at 120
// pixels per inch may not at another density. Where it does not, the box grows in height into
// the free space above and below it, by as little as it needs; where that space is not enough, the
// font is made a pixel smaller and the box tried again. A label is the size of its text: it keeps
// its place, and its font is made smaller while it would come too close to another control.
#pragma once

class QWidget;

namespace kestrawin {

// Whether the control shows its text whole in the box and the font it has now: every line of it,
// at its full height, inside the part of the control that draws it. A control without a text of
// its own (the report, the folder list) always does.
bool ShowsItsTextWhole(const QWidget& control);

// Applies the rule to every control placed directly in `panel`, in the order of creation, keeping
// at least `gap` pixels between any two controls and between a control and the panel's frame. A
// control that fits already is not touched.
void FitTextsToBoxes(QWidget& panel, int gap);

}  // namespace kestrawin
