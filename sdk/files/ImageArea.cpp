// The text form of an image area inside the image-structure record.
#include "files/ImageArea.h"

#include <ostream>

#include "files/StreamNumbers.h"

std::ostream& operator<<(std::ostream& stream, const TImageArea& area) {
    using namespace OrvelFiles;
    WriteInteger(stream, area.left);
    WriteText(stream, " ");
    WriteInteger(stream, area.top);
    WriteText(stream, " ");
    WriteInteger(stream, area.right);
    WriteText(stream, " ");
    WriteInteger(stream, area.bottom);
    return stream;
}
