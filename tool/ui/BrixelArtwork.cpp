// Drawing of the logo and the busy frames with QPainter.
#include "ui/BrixelArtwork.h"

#include <cmath>
#include <numbers>

#include <QPainter>

namespace {

// The mark: a blue rounded square with an amber disc in its middle.
void DrawMark(QPainter& painter, const QRect& square) {
    const int side = square.width();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 90, 160));
    painter.drawRoundedRect(square, side / 8.0, side / 8.0);
    painter.setBrush(QColor(240, 170, 0));
    // Quarter offsets centre a disc of half the side: for side 32 it is 16 wide and starts 8 in
    // from the left and top.
    painter.drawEllipse(QRect(square.x() + side / 4, square.y() + side / 4, side / 2, side / 2));
}

}  // namespace

QPixmap MakeBrixelLogo(int width, int height) {
    QPixmap logo(width, height);
    logo.fill(Qt::white);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 216 x 124 the mark is 74 wide and starts at y = 25; the text begins at x = 90 and has 122
    // pixels, which leaves 4 free at the right edge.
    const int side = height * 3 / 5;
    DrawMark(painter, QRect(8, (height - side) / 2, side, side));
    painter.setPen(QColor(0, 60, 110));
    QFont font("DejaVu Sans");
    font.setPixelSize(height / 5);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(side + 16, 0, width - side - 20, height),
                     Qt::AlignVCenter | Qt::AlignLeft, "Brixel");
    return logo;
}

QPixmap MakeBrixelIcon(int side) {
    QPixmap icon(side, side);
    // A new pixmap's content is undefined, so it is filled before drawing; transparency keeps the
    // area outside the rounded corners clear.
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawMark(painter, QRect(0, 0, side, side));
    return icon;
}

QList<QPixmap> MakeBusyAnimationImages() {
    constexpr int kSize = 50;
    constexpr int kSteps = 8;
    QList<QPixmap> frames;
    // The bound is inclusive: frame 0 is the bare ring, and the other eight add the dot, so a
    // frame's number is also its index in the list.
    for (int frame = 0; frame <= kSteps; ++frame) {
        QPixmap image(kSize, kSize);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(170, 170, 170), 3));
        painter.drawEllipse(QRectF(9, 9, 32, 32));
        if (frame > 0) {
            // Frame 1 has angle 0 and puts the dot at the top, (25, 9); frame 3 has a quarter turn
            // and puts it at the right, (41, 25). As y grows downwards, subtracting the cosine
            // makes the dot run clockwise, and the radius of 16 keeps it on the ring.
            const double angle = 2.0 * std::numbers::pi * (frame - 1) / kSteps;
            const QPointF centre(25.0 + 16.0 * std::sin(angle), 25.0 - 16.0 * std::cos(angle));
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 128, 0));
            painter.drawEllipse(centre, 6.0, 6.0);
        }
        frames.append(image);
    }
    return frames;
}
