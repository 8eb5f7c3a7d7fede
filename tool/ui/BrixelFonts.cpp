// The sans-serif and the monospace font of the forms.
#include "ui/BrixelFonts.h"

#include <QStringList>

namespace {

QFont NamedFont(const QStringList& families, QFont::StyleHint hint, int pixelSize) {
    QFont font;
    // Qt tries the families in order; the style hint guides its substitute when none of them is
    // installed.
    font.setFamilies(families);
    font.setStyleHint(hint);
    // QFont accepts only pixel sizes above 0, so otherwise the default font's size is left alone.
    if (pixelSize > 0) {
        font.setPixelSize(pixelSize);
    }
    return font;
}

}  // namespace

QFont SansFont(int pixelSize, bool bold) {
    QFont font = NamedFont(QStringList{"Tahoma", "DejaVu Sans"}, QFont::SansSerif, pixelSize);
    font.setBold(bold);
    return font;
}

QFont MonospaceFont(int pixelSize) {
    return NamedFont(QStringList{"Courier New", "DejaVu Sans Mono"}, QFont::Monospace, pixelSize);
}
