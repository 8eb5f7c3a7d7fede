// Drawing of the logo and the busy frames with QPainter.
#include "ui/BrixelArtwork.h"

#include <cmath>
#include <numbers>

#include <QPainter>

QPixmap MakeBrixelLogo(int width, int height) {
    QPixmap logo(width, height);
    logo.fill(Qt::white);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 90, 160));
    const int side = height * 3 / 5;
    painter.drawRoundedRect(QRect(8, (height - side) / 2, side, side), 8, 8);
    painter.setBrush(QColor(240, 170, 0));
    painter.drawEllipse(QRect(8 + side / 4, (height - side) / 2 + side / 4, side / 2, side / 2));
    painter.setPen(QColor(0, 60, 110));
    QFont font("DejaVu Sans");
    font.setPixelSize(height / 5);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(side + 16, 0, width - side - 20, height),
                     Qt::AlignVCenter | Qt::AlignLeft, "Brixel");
    return logo;
}

QList<QPixmap> MakeBusyAnimationImages() {
    constexpr int kSize = 50;
    constexpr int kSteps = 8;
    QList<QPixmap> frames;
    for (int frame = 0; frame <= kSteps; ++frame) {
        QPixmap image(kSize, kSize);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(170, 170, 170), 3));
        painter.drawEllipse(QRectF(9, 9, 32, 32));
        if (frame > 0) {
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
