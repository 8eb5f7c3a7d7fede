// Reading FX3 boot images section by section.
#include "device/DeviceUSBBootImage.h"

#include <array>

#include "util/ByteOrder.h"

// Takes four bytes off the stream though only two are compared: the control and type bytes are
// consumed unchecked, which leaves the stream at the first section header for Next().
bool TBootImageReader::ReadSignature() {
    std::array<char, 4> signature{};
    return mStream.read(signature.data(), signature.size()) && signature[0] == 'C' &&
           signature[1] == 'Y';
}

TBootImageReader::TStep TBootImageReader::Fail() {
    mbFinished = true;
    mSection.clear();
    return TStep::kBad;
}

// A section's claimed length is checked before anything is allocated or read for it.
TBootImageReader::TStep TBootImageReader::Next() {
    if (mbFinished) {
        return Fail();
    }
    if (!mbStarted) {
        mbStarted = true;
        if (!ReadSignature()) {
            return Fail();
        }
    }
    std::array<uint8_t, 8> header{};
    if (!mStream.read(reinterpret_cast<char*>(header.data()), header.size())) {
        return Fail();
    }
    const uint32_t words = OrvelUtility::LoadLittleEndian32(header.data());
    mAddress = OrvelUtility::LoadLittleEndian32(header.data() + 4);
    // mAddress is already set from this header, so after kEnd Address() gives the entry point.
    if (words == 0) {
        mbFinished = true;
        mSection.clear();
        return TStep::kEnd;
    }
    // Dividing the limit, not multiplying the count, keeps the test free of 32-bit overflow:
    // 0x40000001 words times 4 would wrap to 4 bytes and pass.
    if (words > kSectionLimit / 4) {
        return Fail();
    }
    mSection.resize(words * 4);
    if (!mStream.read(reinterpret_cast<char*>(mSection.data()),
                      static_cast<std::streamsize>(mSection.size()))) {
        return Fail();
    }
    return TStep::kSection;
}
