// A group box of radio buttons, one column, with an item index: -1 when no item is selected.
// Click is emitted whenever an item becomes selected, by the user or by code; setting the index
// to -1, or to the index it already has, emits nothing. A group made to always hold an item
// starts on its first item and takes any index that names no item as the first. The keyboard
// focus reaches the group through its selected item only, so Tab passes over a group with no item
// selected.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>
#include <vector>

namespace kestrawin {

class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  enum class NoItem { kAllowed, kSelectsTheFirst };

  TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent,
              NoItem no_item = NoItem::kAllowed);

  int ItemIndex() const;
  // An index outside -1 .. ItemCount()-1 changes nothing. In a group that always holds an item,
  // every index outside 0 .. ItemCount()-1, -1 included, selects the first item.
  void SetItemIndex(int index);
  int ItemCount() const { return static_cast<int>(items_.size()); }
  QRadioButton* Item(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  // Whether the caption and every item, each in its equal strip of the room below the caption,
  // show their text whole at the group's size and font.
  bool TextFits() const;

 signals:
  void Click();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void OnToggled(QAbstractButton* item, bool checked);
  void ArrangeItems();
  QRect ItemStrip(int index) const;
  void UpdateFocusPolicies();

  NoItem no_item_;
  QButtonGroup buttons_;
  std::vector<QRadioButton*> items_;
};

}  // namespace kestrawin
