// The utility's own pictures, drawn at start: the logo of the top panel, the window's icon (the
// logo's mark) and the nine 50 x 50 busy-animation frames (0 idle, 1 to 8 a dot turning round a
// ring).
#pragma once

#include <QList>
#include <QPixmap>

QPixmap MakeBrixelLogo(int width, int height);
QPixmap MakeBrixelIcon(int side);
QList<QPixmap> MakeBusyAnimationImages();
