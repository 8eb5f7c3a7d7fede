// Test-side readers of spooled files: a small TIFF directory walker written from the file layout
// (no code shared with the writer), the outside readers tiffinfo and Pillow run over a file,
// and acquisition set-ups of given sub-images.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files/AcquisitionSetup.h"
#include "support/ExternalTools.h"
#include "support/FileContents.h"

namespace SpoolTest {

inline uint16_t U16(const std::string& bytes, std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(at)) |
                                 static_cast<uint8_t>(bytes.at(at + 1)) << 8);
}
inline uint32_t U32(const std::string& bytes, std::size_t at) {
    return uint32_t{U16(bytes, at)} | uint32_t{U16(bytes, at + 2)} << 16;
}

struct TiffEntry {
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0;
};

struct TiffImage {
    uint32_t offset = 0;  // of its directory
    std::map<uint16_t, TiffEntry> entries;
    uint32_t next = 0;
    std::vector<uint16_t> pixels;  // gathered from its strips
};

// Walks the directory chain of a little-endian TIFF file; stops at a zero offset, an offset
// outside the file or after 100000 directories.
inline std::vector<TiffImage> ReadTiff(const std::string& bytes) {
    std::vector<TiffImage> images;
    if (bytes.size() < 8 || bytes.compare(0, 4, std::string("II\x2A\0", 4)) != 0) {
        return images;
    }
    uint32_t offset = U32(bytes, 4);
    while (offset != 0 && offset + 2 <= bytes.size() && images.size() < 100000) {
        TiffImage image;
        image.offset = offset;
        const uint16_t count = U16(bytes, offset);
        for (uint16_t i = 0; i < count; ++i) {
            const std::size_t at = offset + 2 + 12 * std::size_t{i};
            image.entries[U16(bytes, at)] = {U16(bytes, at + 2), U32(bytes, at + 4),
                                             U32(bytes, at + 8)};
        }
        image.next = U32(bytes, offset + 2 + 12 * std::size_t{count});
        const TiffEntry offsets = image.entries[273];
        const TiffEntry counts = image.entries[279];
        for (uint32_t strip = 0; strip < offsets.count; ++strip) {
            const uint32_t start =
                offsets.count == 1 ? offsets.value : U32(bytes, offsets.value + 4 * strip);
            const uint32_t length =
                counts.count == 1 ? counts.value : U32(bytes, counts.value + 4 * strip);
            for (uint32_t b = 0; b + 1 < length && start + b + 1 < bytes.size(); b += 2) {
                image.pixels.push_back(U16(bytes, start + b));
            }
        }
        images.push_back(image);
        offset = image.next;
    }
    return images;
}

using OrvelTest::HavePillow;
using OrvelTest::HaveProgram;
using OrvelTest::Run;

// Per frame, Pillow's view: "mode width height first-pixel last-pixel exposure-tag".
inline std::vector<std::string> PillowFrames(const std::filesystem::path& file) {
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "print(im.n_frames)\n"
        "for i in range(im.n_frames):\n"
        "    im.seek(i)\n"
        "    w, h = im.size\n"
        "    print(im.mode, w, h, im.getpixel((0, 0)), im.getpixel((w - 1, h - 1)),\n"
        "          round(im.tag_v2.get(4876), 4))\n";
    const std::filesystem::path scriptFile = file.parent_path() / "pillow_frames.py";
    std::FILE* out = std::fopen(scriptFile.c_str(), "w");
    std::fputs(script.c_str(), out);
    std::fclose(out);
    const auto [status, text] =
        Run("/usr/bin/python3 '" + scriptFile.string() + "' '" + file.string() + "'");
    std::filesystem::remove(scriptFile);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
    }
    if (status != 0) {
        lines.insert(lines.begin(), "failed: " + text);
    }
    return lines;
}

// tiffinfo -D over `file`: true when it reads every directory without an error (the private
// tags only warn).
inline bool TiffInfoAccepts(const std::filesystem::path& file, std::string* output = nullptr) {
    const auto [status, text] = Run("tiffinfo -D '" + file.string() + "'");
    if (output != nullptr) {
        *output = text;
    }
    return status == 0 && text.find("Error") == std::string::npos &&
           text.find("error") == std::string::npos;
}

// tiffinfo and Pillow, where installed, read `file` as `frames` images of `width` x `height`.
inline void ExpectReadersAccept(const std::filesystem::path& file, std::size_t frames,
                                uint32_t width, uint32_t height) {
    if (HaveProgram("tiffinfo")) {
        std::string output;
        EXPECT_TRUE(TiffInfoAccepts(file, &output)) << output;
    }
    if (HavePillow()) {
        const auto lines = PillowFrames(file);
        ASSERT_EQ(lines.size(), frames + 1) << (lines.empty() ? "" : lines[0]);
        EXPECT_EQ(lines[0], std::to_string(frames));
        const std::string size = " " + std::to_string(width) + " " + std::to_string(height) + " ";
        for (std::size_t i = 1; i <= frames; ++i) {
            EXPECT_EQ(lines[i].rfind("I;16" + size, 0), 0u) << lines[i];
        }
    }
}

struct Rect {
    int32_t left, top, right, bottom, hbin, vbin;
};

// A set-up of the given sub-images and series length, with distinct private values.
inline TAcquisitionSetup SetupOf(const std::vector<Rect>& rects, int32_t seriesLength) {
    TAcquisitionSetup setup;
    setup.mImageArea = std::make_unique<TImageArea>(1, 512, 512, 1);
    setup.mNumberSubImages = static_cast<int32_t>(rects.size());
    for (const Rect& r : rects) {
        setup.mSubImages.emplace_back(r.left, r.top, r.right, r.bottom);
        setup.mHBin.push_back(r.hbin);
        setup.mVBin.push_back(r.vbin);
    }
    setup.mSeriesLength = seriesLength;
    setup.mAcquisitionMode = 3;
    setup.mTriggerMode = 1;
    setup.mExposureTime = 0.25f;
    setup.mAccumulateCycleTime = 0.5f;
    setup.mKineticCycleTime = 1.5f;
    setup.mReadoutTime = 1e-6f;
    setup.mVSSpeed = 3.3f;
    std::strcpy(setup.mHeadModel.data(), "DV887_BV");
    return setup;
}

// One sub-image of `width` x `height` unbinned pixels.
inline TAcquisitionSetup FullImageSetup(int32_t width, int32_t height, int32_t seriesLength) {
    return SetupOf({{1, height, width, 1, 1, 1}}, seriesLength);
}

}  // namespace SpoolTest
