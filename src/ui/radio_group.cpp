#include "ui/radio_group.h"

#include <QEvent>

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
  if (no_item_ == NoItem::kSelectsTheFirst) SetItemIndex(0);
}

int TRadioGroup::ItemIndex() const {
  return buttons_.checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
  const bool names_an_item = index >= 0 && index < ItemCount();
  if (no_item_ == NoItem::kSelectsTheFirst && !names_an_item && ItemCount() > 0) index = 0;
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
  if (checked && item == buttons_.checkedButton()) emit Click();
}

void TRadioGroup::UpdateFocusPolicies() {
  for (QRadioButton* item : items_) {
    item->setFocusPolicy(item->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  ArrangeItems();
}

void TRadioGroup::changeEvent(QEvent* event) {
  QGroupBox::changeEvent(event);
  if (event->type() == QEvent::FontChange) ArrangeItems();
}

// The items share the room inside the frame, below the caption, equally from the top down.
void TRadioGroup::ArrangeItems() {
  if (items_.empty()) return;
  const QRect room = contentsRect();
  const int count = ItemCount();
  const int each = std::max(0, room.height()) / count;
  const int top = room.top() + (std::max(0, room.height()) % count) / 2;
  for (int i = 0; i < count; ++i) {
    items_[static_cast<std::size_t>(i)]->setGeometry(room.left() + 6, top + i * each,
                                                     std::max(0, room.width() - 12), each);
  }
}

}  // namespace kestrawin
