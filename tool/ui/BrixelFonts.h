// The utility's two fonts, as its forms name them: a sans-serif one (Tahoma) and a monospace one
// (Courier New), each falling back to the DejaVu face of its kind where the named one is not
// installed, so that texts keep the widths the forms were laid out for.
#pragma once

#include <QFont>

// A pixel size of 0 keeps the application's default size.
QFont SansFont(int pixelSize = 0, bool bold = false);
QFont MonospaceFont(int pixelSize = 0);
