/*
 * Draws the control's picture in code for each of the four port and file states and picks one by
 * the low two bits of the state. Both lookups mask with 3, so a negative or larger state still
 * lands inside the four-entry tables. The pictures are drawn together on the first request and
 * kept, so later calls only hand out a copy of a shared image.
 */
#include "control/ControlPictures.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QList<QRgb> SixteenColours()
{
    return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

void Cross(QPainter& p, const QRect& r)
{
    p.setPen(QPen(Qt::red, 3));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

// A cross marks each thing that is not open, so state 0 gets both crosses, state 1 only the one
// over the cable, and state 3 none.
QImage Draw(int state)
{
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Computer: monitor and stand.
    p.setPen(Qt::black);
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(1, 4, 18, 14);
    p.setBrush(QColor(0, 0, 128));
    p.drawRect(3, 6, 14, 10);
    p.setBrush(QColor(128, 128, 128));
    p.drawRect(7, 18, 6, 3);
    // Terminal: case, display and keys.
    p.setBrush(QColor(128, 128, 128));
    p.drawRect(32, 3, 14, 20);
    p.setBrush(QColor(0, 255, 0));
    p.drawRect(34, 5, 10, 4);
    p.setBrush(Qt::black);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            p.drawRect(34 + col * 4, 12 + row * 3, 1, 1);
    }
    // Cable.
    QPainterPath cable;
    cable.moveTo(19, 12);
    cable.cubicTo(25, 24, 27, 4, 32, 14);
    // Without this the path would be filled with the black key brush as well as stroked.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 2));
    p.drawPath(cable);
    // Folder.
    p.setPen(Qt::black);
    p.setBrush(QColor(255, 255, 0));
    QPolygon folder;
    folder << QPoint(14, 30) << QPoint(21, 30) << QPoint(23, 32) << QPoint(34, 32) << QPoint(34, 45)
           << QPoint(14, 45);
    p.drawPolygon(folder);
    if (!(state & ControlPictures::PortOnly))
        Cross(p, QRect(20, 5, 11, 14));
    if (!(state & ControlPictures::FileOnly))
        Cross(p, QRect(12, 29, 24, 18));
    p.end();
    // Every colour used above is in the table, so the reduction to 16 colours changes no pixel.
    return image.convertToFormat(QImage::Format_Indexed8, SixteenColours(), Qt::ThresholdDither);
}

} // namespace

int ControlPictures::BitmapId(int state)
{
    // Indexed by state, so the order matters: nothing open gives 205 and both open gives 202.
    static const int ids[] = {205, 203, 204, 202};
    return ids[state & 3];
}

QImage ControlPictures::Picture(int state)
{
    static const QImage pictures[] = {Draw(0), Draw(1), Draw(2), Draw(3)};
    return pictures[state & 3];
}

QIcon ControlPictures::Icon()
{
    return QIcon(QPixmap::fromImage(Picture(PortAndFile)));
}
