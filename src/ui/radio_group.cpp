/*
 * Stacks radio buttons in equal strips inside a group box and keeps the selection in an exclusive
 * button group whose ids are the items' positions, so the checked id is the item index. Changes by
 * click or by code both arrive at OnToggled, which refreshes the focus policies before it emits
 * Click for a newly checked item. No layout is involved: the items are placed by hand after a
 * resize or font change, and TextFits measures the same strips.
 */
#include "ui/radio_group.h"

#include <QEvent>
#include <QStyleOptionGroupBox>

namespace kestrawin {

namespace {

// An item answers a click anywhere in its own strip of the group, not only on its text.
class GroupItem : public QRadioButton {
 public:
  GroupItem(const QString& text, QWidget* parent) : QRadioButton(text, parent) {}

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent,
                         NoItem no_item)
    : QGroupBox(caption, parent), no_item_(no_item), buttons_(this) {
  buttons_.setExclusive(true);
  int id = 0;
  for (const QString& text : items) {
    QRadioButton* item = new GroupItem(text, this);
    buttons_.addButton(item, id++);
    items_.push_back(item);
  }
  connect(&buttons_, &QButtonGroup::buttonToggled, this, &TRadioGroup::OnToggled);
  UpdateFocusPolicies();
  // Nothing can be connected to Click before the constructor returns, so this first selection goes
  // unheard.
  if (no_item_ == NoItem::kSelectsTheFirst) SetItemIndex(0);
}

int TRadioGroup::ItemIndex() const {
  return buttons_.checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
  const bool names_an_item = index >= 0 && index < ItemCount();
  if (no_item_ == NoItem::kSelectsTheFirst && !names_an_item && ItemCount() > 0) index = 0;
  // With no item selected the index is -1 already and the call returns here, so the clearing below
  // has a checked button to work on.
  if (index < -1 || index >= ItemCount() || index == ItemIndex()) return;
  if (index == -1) {
    // An exclusive group keeps its checked button; lift that for the moment of clearing.
    buttons_.setExclusive(false);
    buttons_.checkedButton()->setChecked(false);
    buttons_.setExclusive(true);
    UpdateFocusPolicies();
    return;
  }
  Item(index)->setChecked(true);
}

void TRadioGroup::OnToggled(QAbstractButton* item, bool checked) {
  UpdateFocusPolicies();
  // Moving from one item to another toggles both; the one being unchecked is passed over, so the
  // move gives one Click.
  if (checked && item == buttons_.checkedButton()) emit Click();
}

void TRadioGroup::UpdateFocusPolicies() {
  for (QRadioButton* item : items_) {
    item->setFocusPolicy(item->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  // The base class goes first: it sets the frame margins that contentsRect() relies on.
  QGroupBox::resizeEvent(event);
  ArrangeItems();
}

void TRadioGroup::changeEvent(QEvent* event) {
  QGroupBox::changeEvent(event);
  if (event->type() == QEvent::FontChange) ArrangeItems();
}

// The items share the room inside the frame, below the caption, equally from the top down.
QRect TRadioGroup::ItemStrip(int index) const {
  const QRect room = contentsRect();
  const int count = std::max(1, ItemCount());
  const int each = std::max(0, room.height()) / count;
  // With a room 50 pixels high and three items, each strip is 16 high, and half of the 2 pixels
  // left over moves the first one down by 1.
  const int top = room.top() + (std::max(0, room.height()) % count) / 2;
  return QRect(room.left() + 6, top + index * each, std::max(0, room.width() - 12), each);
}

void TRadioGroup::ArrangeItems() {
  for (int i = 0; i < ItemCount(); ++i) Item(i)->setGeometry(ItemStrip(i));
}

bool TRadioGroup::TextFits() const {
  QStyleOptionGroupBox option;
  initStyleOption(&option);
  const QRect caption =
      style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
  const QFontMetrics metrics = fontMetrics();
  if (metrics.horizontalAdvance(title()) > caption.width() || metrics.height() > caption.height() ||
      !rect().contains(caption)) {
    return false;
  }
  // An item is its round box, the spacing and its text's line, side by side.
  const int box_width = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, this);
  const int box_height = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, this);
  const int spacing = style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, this);
  for (int i = 0; i < ItemCount(); ++i) {
    // The strip follows from the group's present size; the item's own geometry lags behind while a
    // hidden group's resize event is pending.
    const QRect strip = ItemStrip(i);
    const QFontMetrics item = Item(i)->fontMetrics();
    if (box_width + spacing + item.horizontalAdvance(Item(i)->text()) > strip.width() ||
        std::max(box_height, item.height()) > strip.height()) {
      return false;
    }
  }
  return true;
}

}  // namespace kestrawin
