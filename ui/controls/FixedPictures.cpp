#include "ui/controls/FixedPictures.h"

#include "resources/LanguageResources.h"
#include "ui/controls/ProgramIcon.h"

#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

QImage Canvas(int width, int height, const QColor& background)
{
    // A new QImage has uninitialised pixels, so the fill must come before any drawing. The format
    // is opaque; Lamp makes its own image because it needs transparency.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(background);
    return image;
}

QImage Terminal()
{
    QImage image = Canvas(150, 135, QColor(90, 90, 100));
    QPainter p(&image);
    p.fillRect(QRect(25, 15, 100, 105), QColor(40, 40, 48));
    p.fillRect(QRect(40, 30, 70, 30), QColor(120, 200, 120));
    // Twelve keys in a 4 by 3 grid: columns start at x = 38, 57, 76 and 95, rows at y = 70, 85 and
    // 100, which keeps them inside the dark body.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            p.fillRect(QRect(38 + col * 19, 70 + row * 15, 14, 10), QColor(200, 200, 200));
    return image;
}

QImage Silhouette()
{
    QImage image = Canvas(188, 235, QColor(210, 210, 210));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 120, 120));
    p.drawEllipse(QRect(59, 30, 70, 84));
    // The shoulders: this ellipse would reach down to y = 295, and the 235-pixel canvas cuts it
    // off.
    p.drawEllipse(QRect(19, 125, 150, 170));
    return image;
}

QImage Question()
{
    QImage image = Canvas(48, 48, QColor(255, 255, 255));
    QPainter p(&image);
    QFont font;
    font.setPixelSize(40);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0, 0, 192));
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("?"));
    return image;
}

QImage NotifierSkin()
{
    // A dark body under the notifier's white text; the white corners are cut away.
    QImage image = Canvas(100, 70, Qt::white);
    // Antialiasing stays off, so that no blended pixels appear between the body and the white
    // corners.
    QPainter p(&image);
    QPainterPath shape;
    // The half-pixel inset centres the one-pixel outline on the outermost pixels instead of
    // letting it run over the image's edge.
    shape.addRoundedRect(QRectF(0.5, 0.5, 99, 69), 12, 12);
    QLinearGradient body(0, 0, 0, 70);
    body.setColorAt(0, QColor(58, 86, 150));
    body.setColorAt(1, QColor(24, 40, 92));
    p.fillPath(shape, body);
    p.setPen(QColor(133, 146, 181));
    p.drawPath(shape);
    return image;
}

// Two 13-pixel halves, each with an 11-pixel dot one pixel in from the edges.
QImage IdleDots()
{
    QImage image = Canvas(26, 13, QColor(192, 192, 192));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 192, 0));
    p.drawEllipse(QRect(1, 1, 11, 11));
    p.setBrush(QColor(224, 0, 0));
    p.drawEllipse(QRect(14, 1, 11, 11));
    return image;
}

QImage Lamp(const QColor& colour)
{
    QImage image(13, 13, QImage::Format_ARGB32);
    // Leaves the area around the round lamp see-through, so it suits whatever background it is
    // shown on.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::darkGray);
    p.drawEllipse(1, 1, 11, 11);
    return image;
}

// A terminal's face: the program's own icon.
} // namespace

QImage FixedPictures::Bitmap(int id)
{
    const QString replaced = LanguageResources::PicturePath(id);
    if (QFile::exists(replaced)) {
        QImage image(replaced);
        if (!image.isNull())
            return image;
    }
    switch (id) {
    case kTerminal:
        return Terminal();
    case kSilhouette:
        return Silhouette();
    case kQuestion:
        return Question();
    case kNotifierSkin:
        return NotifierSkin();
    case kIdleDots:
        return IdleDots();
    case kLampBusy:
        return Lamp(QColor(0, 200, 0));
    case kLampIdle:
        return Lamp(QColor(160, 160, 160));
    case kTrayIcon:
        return ProgramIcon().pixmap(16, 16).toImage();
    case kFrameIcon:
        return ProgramIcon().pixmap(32, 32).toImage();
    default:
        return QImage();
    }
}

QIcon FixedPictures::Icon(int id)
{
    const QString replaced = LanguageResources::PicturePath(id);
    if (QFile::exists(replaced)) {
        QIcon icon(replaced);
        if (!icon.isNull())
            return icon;
    }
    return ProgramIcon();
}
