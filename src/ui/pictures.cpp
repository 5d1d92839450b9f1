/*
 * Paints the folder and drive pictures as vector shapes on a transparent pixmap and hands them
 * back as icons. Shapes are laid out on a grid of 16 by 16 units, and the factor s turns units
 * into pixels, so the same coordinates serve at every size. The folder pictures build on one
 * another: the open folder paints its flap over the closed one, and the current folder slips a
 * sheet between two such layers.
 */
#include "ui/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kestrawin {

namespace {

const QColor kFolderBody(0xE8, 0xC0, 0x4A);
const QColor kFolderEdge(0x8A, 0x6A, 0x12);
const QColor kFolderFlap(0xF8, 0xDC, 0x80);

// A size below 1 becomes 1, because a painter cannot work on a null pixmap. The fill is needed
// since a new pixmap's pixels are undefined.
QPixmap Blank(int size) {
  QPixmap pixmap(std::max(1, size), std::max(1, size));
  pixmap.fill(Qt::transparent);
  return pixmap;
}

void DrawClosedFolder(QPainter& painter, double s) {
  QPainterPath body;
  body.moveTo(1 * s, 3 * s);
  body.lineTo(6 * s, 3 * s);
  body.lineTo(7.5 * s, 4.5 * s);
  body.lineTo(15 * s, 4.5 * s);
  body.lineTo(15 * s, 13.5 * s);
  body.lineTo(1 * s, 13.5 * s);
  body.closeSubpath();
  painter.setPen(QPen(kFolderEdge, std::max(1.0, s)));
  painter.setBrush(kFolderBody);
  painter.drawPath(body);
}

void DrawOpenFolder(QPainter& painter, double s, const QColor& flap) {
  DrawClosedFolder(painter, s);
  QPainterPath cover;
  cover.moveTo(3.5 * s, 7 * s);
  cover.lineTo(15.5 * s, 7 * s);
  cover.lineTo(13.5 * s, 13.5 * s);
  cover.lineTo(1 * s, 13.5 * s);
  cover.closeSubpath();
  // The edge pen is still the one DrawClosedFolder set, so only the brush changes here.
  painter.setBrush(flap);
  painter.drawPath(cover);
}

QColor VolumeColour(VolumeKind kind) {
  switch (kind) {
    case VolumeKind::kRemovable:
      return QColor(0x60, 0x90, 0xD0);
    case VolumeKind::kNetwork:
      return QColor(0x40, 0xA0, 0x60);
    case VolumeKind::kCdRom:
      return QColor(0xC0, 0xC0, 0xD0);
    case VolumeKind::kRamDisk:
      return QColor(0xB0, 0x60, 0xC0);
    case VolumeKind::kFixed:
      break;
  }
  return QColor(0x90, 0x90, 0x90);
}

}  // namespace

QIcon FolderIcon(FolderPicture picture, int size) {
  QPixmap pixmap = Blank(size);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // At size 32, s is 2 and the folder's body spans x 2 to 30 and y 6 to 27.
  const double s = std::max(1, size) / 16.0;
  switch (picture) {
    case FolderPicture::kClosed:
      DrawClosedFolder(painter, s);
      break;
    case FolderPicture::kOpen:
      DrawOpenFolder(painter, s, kFolderFlap);
      break;
    case FolderPicture::kCurrent:
      // The open folder, with a white sheet lifted out of it.
      DrawClosedFolder(painter, s);
      painter.setBrush(Qt::white);
      painter.setPen(QPen(Qt::darkGray, std::max(1.0, s * 0.8)));
      painter.drawRect(QRectF(5 * s, 1.5 * s, 8 * s, 8 * s));
      // This repaints the body over the sheet, so what stays in view is the sheet's top, from 1.5
      // units down to the body's upper edge.
      DrawOpenFolder(painter, s, kFolderFlap.lighter(110));
      break;
  }
  return QIcon(pixmap);
}

QIcon VolumeIcon(VolumeKind kind, int size) {
  QPixmap pixmap = Blank(size);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const double s = std::max(1, size) / 16.0;
  painter.setPen(QPen(Qt::black, std::max(1.0, s * 0.8)));
  painter.setBrush(VolumeColour(kind));
  if (kind == VolumeKind::kCdRom) {
    painter.drawEllipse(QRectF(1 * s, 1 * s, 14 * s, 14 * s));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(6 * s, 6 * s, 4 * s, 4 * s));
    return QIcon(pixmap);
  }
  painter.drawRoundedRect(QRectF(1 * s, 4 * s, 14 * s, 8 * s), 1.5 * s, 1.5 * s);
  painter.setBrush(Qt::green);
  painter.setPen(Qt::NoPen);
  painter.drawRect(QRectF(11 * s, 9 * s, 2 * s, 1.5 * s));
  if (kind == VolumeKind::kNetwork) {
    // The rectangle above was drawn without a pen, so the lines need one again.
    painter.setPen(QPen(Qt::black, std::max(1.0, s)));
    painter.drawLine(QPointF(8 * s, 12 * s), QPointF(8 * s, 15 * s));
    painter.drawLine(QPointF(3 * s, 15 * s), QPointF(13 * s, 15 * s));
  }
  return QIcon(pixmap);
}

}  // namespace kestrawin
