// SPDX-License-Identifier: MIT
#include "app/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace tovela {

namespace {
const QColor kInk(40, 40, 40);
const QColor kGreen(0, 160, 0);

// Every picture starts from this 16 x 16 fully transparent pixmap.
QPixmap canvas() {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  return pm;
}

// A triangle in the box (x, y, w, h) whose tip sits at half height. It points right by default and
// left when right is false. triangle(p, 4, 2, 9, 12) gives the corners (4,2), (13,8) and (4,14).
void triangle(QPainter& p, qreal x, qreal y, qreal w, qreal h, bool right = true) {
  QPolygonF t;
  if (right)
    t << QPointF(x, y) << QPointF(x + w, y + h / 2) << QPointF(x, y + h);
  else
    t << QPointF(x + w, y) << QPointF(x, y + h / 2) << QPointF(x + w, y + h);
  p.drawPolygon(t);
}
}  // namespace

QIcon GlyphIcon(Glyph g) {
  QPixmap pm = canvas();
  QPainter p(&pm);
  // The half-pixel coordinates below, such as 1.5, put a 1-pixel antialiased pen on pixel centres
  // so edges stay sharp.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kInk, 1));
  // Dark ink is the default pen and fill; each case replaces what it needs.
  p.setBrush(kInk);
  switch (g) {
    case Glyph::New:  // a blank cassette
      p.setBrush(Qt::white);
      p.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 1.5, 1.5);
      p.drawEllipse(QPointF(5.5, 8), 1.5, 1.5);
      p.drawEllipse(QPointF(10.5, 8), 1.5, 1.5);
      break;
    case Glyph::Add:  // a plus
      p.setPen(QPen(QColor(0, 110, 200), 3));
      p.drawLine(QPointF(8, 2), QPointF(8, 14));
      p.drawLine(QPointF(2, 8), QPointF(14, 8));
      break;
    case Glyph::Open:  // a folder
      p.setBrush(QColor(240, 200, 80));
      p.drawRect(QRectF(1.5, 4.5, 13, 9));
      p.drawRect(QRectF(1.5, 2.5, 5, 2));
      break;
    case Glyph::Save:  // a floppy disk
      p.setBrush(QColor(60, 90, 170));
      p.drawRect(QRectF(1.5, 1.5, 13, 13));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4.5, 1.5, 7, 5));
      break;
    case Glyph::Play:
      triangle(p, 4, 2, 9, 12);
      break;
    case Glyph::Stop:
      p.drawRect(QRectF(3.5, 3.5, 9, 9));
      break;
    case Glyph::Next:
      triangle(p, 2, 3, 8, 10);
      p.drawRect(QRectF(11.5, 3.5, 2, 9));
      break;
    case Glyph::Prev:
      triangle(p, 6, 3, 8, 10, false);
      p.drawRect(QRectF(2.5, 3.5, 2, 9));
      break;
    case Glyph::Shuffle: {  // two crossing arrows
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(kInk, 1.5));
      p.drawLine(QPointF(2, 4), QPointF(13, 12));
      p.drawLine(QPointF(2, 12), QPointF(13, 4));
      p.setBrush(kInk);
      // The arrowheads sit at the right-hand ends of the two crossing lines.
      triangle(p, 11, 1.5, 4, 5);
      triangle(p, 11, 9.5, 4, 5);
      break;
    }
    case Glyph::Delete:  // a red cross
      p.setPen(QPen(QColor(200, 30, 30), 3));
      p.drawLine(QPointF(3, 3), QPointF(13, 13));
      p.drawLine(QPointF(3, 13), QPointF(13, 3));
      break;
  }
  // The painter is ended before the pixmap is handed on, so nothing still paints on it.
  p.end();
  return QIcon(pm);
}

QPixmap MarkImage(int index) {
  QPixmap pm = canvas();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  // The row is 12 pixels and the image is drawn 2 pixels above it: the marks sit in rows 3..12.
  if (index == 0)
    triangle(p, 4, 3, 8, 10);
  else {
    // The pause mark is two bars 3 pixels wide, at x 4..7 and 9..12, leaving a 2-pixel gap.
    p.drawRect(QRectF(4, 3, 3, 10));
    p.drawRect(QRectF(9, 3, 3, 10));
  }
  p.end();
  return pm;
}

QIcon ProgramIcon() {
  // Drawn once as a picture of its own (resources/icons), in every size a desktop asks for.
  static const QIcon icon = [] {
    QIcon i;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
      i.addFile(QString(":/tovela/icons/tovela-%1.png").arg(size), QSize(size, size));
    return i;
  }();
  return icon;
}

QPixmap CharacterPicture(const QColor& background) {
  // The resource is loaded once; the copy is recoloured on every call because the background
  // changes (button face or red).
  static const QImage picture(":/tovela/ponkichi.bmp");
  // In RGB32 each pixel is one 32-bit QRgb, which the cast of scanLine relies on. The top byte is
  // masked off so only the colour is compared.
  QImage out = picture.convertToFormat(QImage::Format_RGB32);
  const QRgb key = qRgb(128, 0, 128);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = background.rgb();
  }
  return QPixmap::fromImage(out);
}

}  // namespace tovela
