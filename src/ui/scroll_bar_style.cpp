/*
 * Paints scroll bars in two passes: the application's style draws everything but the thumb, then a
 * rounded thumb is painted inside the place that style gives it. One shared style object serves
 * the areas passed to UseDarkThumbs.
 */
#include "ui/scroll_bar_style.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>

namespace kestrawin {

namespace {

// The application's style in all but the thumb, which it paints itself over the track.
class DarkThumbStyle : public QProxyStyle {
 public:
  // Made by name, the proxy gets a base style of its own; given the application's style object, it
  // would take ownership of it.
  DarkThumbStyle() : QProxyStyle(QApplication::style()->name()) {}

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || bar == nullptr) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    QStyleOptionSlider track(*bar);
    track.subControls &= ~SC_ScrollBarSlider;
    QProxyStyle::drawComplexControl(control, &track, painter, widget);
    if (!(bar->subControls & SC_ScrollBarSlider) || bar->maximum == bar->minimum) return;
    QRect thumb = subControlRect(control, bar, SC_ScrollBarSlider, widget);
    // A vertical thumb 16 pixels wide gets an inset of 2 on each side and is drawn 12 wide; the
    // inset is at least 1.
    const int inset =
        std::max(1, (bar->orientation == Qt::Vertical ? thumb.width() : thumb.height()) / 6);
    thumb = bar->orientation == Qt::Vertical ? thumb.adjusted(inset, 1, -inset, -1)
                                             : thumb.adjusted(1, inset, -1, -inset);
    const bool held = (bar->activeSubControls & SC_ScrollBarSlider) &&
                      (bar->state & (State_Sunken | State_MouseOver));
    QColor fill = bar->palette.color(QPalette::Mid);
    if (held) fill = fill.darker(125);
    // Comes after the held colour so that a disabled bar overrides it.
    if (!(bar->state & State_Enabled)) fill = bar->palette.color(QPalette::Midlight);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    const qreal radius = std::min(thumb.width(), thumb.height()) / 3.0;
    painter->drawRoundedRect(QRectF(thumb), radius, radius);
    painter->restore();
  }
};

QStyle* TheStyle() {
  // One for the application, made once the application's style is known; it lives as long as the
  // application does.
  static QPointer<QStyle> style;
  // A widget does not take ownership of a style set on it, so the application is made the owner;
  // the pointer turns null when the style is deleted.
  if (style.isNull()) {
    style = new DarkThumbStyle;
    style->setParent(qApp);
  }
  return style;
}

}  // namespace

void UseDarkThumbs(QAbstractScrollArea& area) {
  area.verticalScrollBar()->setStyle(TheStyle());
  area.horizontalScrollBar()->setStyle(TheStyle());
}

}  // namespace kestrawin
