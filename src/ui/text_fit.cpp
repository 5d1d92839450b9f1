#include "ui/text_fit.h"

#include <QList>
#include <algorithm>

#include "ui/controls.h"
#include "ui/drive_combo_box.h"
#include "ui/memo.h"
#include "ui/radio_group.h"

namespace kestrawin {

namespace {

// Below this a font is not made smaller: a text that still does not fit is left as it is.
constexpr int kSmallestFontPixels = 6;

// How far a box may grow upwards and downwards: up to `gap` short of the nearest control over or
// under it (one that shares, within the gap, some of its columns) and of the panel's frame.
struct Room {
  int above;
  int below;
};

Room RoomAboveAndBelow(const QWidget& control, const QList<QWidget*>& controls, const QRect& inside,
                       int gap) {
  const QRect box = control.geometry();
  Room room{std::max(0, box.top() - inside.top()), std::max(0, inside.bottom() - box.bottom())};
  for (const QWidget* other : controls) {
    const QRect place = other->geometry();
    if (other == &control || place.right() + gap < box.left() || place.left() - gap > box.right()) {
      continue;
    }
    if (place.bottom() < box.top()) {
      room.above = std::min(room.above, std::max(0, box.top() - place.bottom() - 1 - gap));
    } else if (place.top() > box.bottom()) {
      room.below = std::min(room.below, std::max(0, place.top() - box.bottom() - 1 - gap));
    }
  }
  return room;
}

// `box` made `extra` pixels higher, the growth shared evenly above and below as far as the room
// allows.
QRect Grown(const QRect& box, int extra, const Room& room) {
  int above = std::min(extra / 2, room.above);
  const int below = std::min(extra - above, room.below);
  above = extra - below;
  return box.adjusted(0, -above, 0, below);
}

// Whether the control stands at least `gap` away from every other control.
bool ClearOfOthers(const QWidget& control, const QList<QWidget*>& controls, int gap) {
  const QRect reach = control.geometry().adjusted(-gap, -gap, gap, gap);
  return std::none_of(controls.begin(), controls.end(), [&](const QWidget* other) {
    return other != &control && reach.intersects(other->geometry());
  });
}

bool MakeFontSmaller(QWidget& control) {
  QFont font = control.font();
  if (font.pixelSize() <= kSmallestFontPixels) return false;
  font.setPixelSize(font.pixelSize() - 1);
  control.setFont(font);
  return true;
}

// The rule for one control: the least growth into the room that shows its text whole, at the
// largest font that has one.
void FitTextToBox(QWidget& control, const QList<QWidget*>& controls, const QRect& inside, int gap) {
  if (qobject_cast<TLabel*>(&control) != nullptr) {
    while (!ClearOfOthers(control, controls, gap) && MakeFontSmaller(control)) {
    }
    return;
  }
  const QRect placed = control.geometry();
  const Room room = RoomAboveAndBelow(control, controls, inside, gap);
  do {
    for (int extra = 0; extra <= room.above + room.below; ++extra) {
      control.setGeometry(Grown(placed, extra, room));
      if (ShowsItsTextWhole(control)) return;
    }
    control.setGeometry(placed);
  } while (MakeFontSmaller(control));
}

}  // namespace

bool ShowsItsTextWhole(const QWidget& control) {
  if (auto* box = qobject_cast<const TCheckBox*>(&control)) return box->CaptionFits();
  if (auto* button = qobject_cast<const TButton*>(&control)) return button->CaptionFits();
  if (auto* group = qobject_cast<const TRadioGroup*>(&control)) return group->TextFits();
  if (auto* memo = qobject_cast<const TMemo*>(&control)) return memo->TextFits();
  if (auto* edit = qobject_cast<const TEdit*>(&control)) return edit->LineFits();
  if (auto* drives = qobject_cast<const TDriveComboBox*>(&control)) return drives->LineFits();
  return true;
}

void FitTextsToBoxes(QWidget& panel, int gap) {
  const QList<QWidget*> controls = panel.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  const QRect inside = panel.contentsRect().adjusted(gap, gap, -gap, -gap);
  for (QWidget* control : controls) FitTextToBox(*control, controls, inside, gap);
}

}  // namespace kestrawin
