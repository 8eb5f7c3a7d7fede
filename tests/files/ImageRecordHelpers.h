// Helpers of the image model tests: images of known geometry and the bytes their records make.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/OrvelImage.h"
#include "support/TempDirectory.h"

namespace ImageRecordTest {

// A 3 x 4 image (columns 1-3, rows 1-4) as one sub-image without binning: 12 pixels a frame.
inline TOrvelImage TwelvePixelImage(uint32_t frames, int32_t pixelType = 2) {
    const TSubImageArea subImage{1, 4, 3, 1, 1, 1};
    return TOrvelImage(TImageArea(1, 4, 3, 1), 1, &subImage, frames, false, true, pixelType);
}

// What `value` writes onto a fresh binary string stream; `ok` says whether the stream stayed
// good.
template <typename Image>
std::string Written(Image& image, bool* ok = nullptr) {
    std::ostringstream out(std::ios::binary);
    out << image;
    if (ok != nullptr) {
        *ok = static_cast<bool>(out);
    }
    return out.str();
}

// The little-endian bytes of `pixels` as 32-bit floats.
inline std::string FloatBytes(const std::vector<float>& pixels) {
    std::string bytes;
    for (const float pixel : pixels) {
        const uint32_t bits = std::bit_cast<uint32_t>(pixel);
        for (int i = 0; i < 4; ++i) {
            bytes += static_cast<char>((bits >> (8 * i)) & 0xFF);
        }
    }
    return bytes;
}

// True when xmllint reads `xml` as well-formed.
inline bool XmlLintAccepts(const std::string& xml) {
    OrvelTest::TempDirectory folder;
    const std::string path = (folder.Path() / "block.xml").string();
    std::ofstream(path, std::ios::binary) << xml;
    const std::string command = "xmllint --noout '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

}  // namespace ImageRecordTest
