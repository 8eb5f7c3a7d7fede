// An FX3 boot image as the USB firmware loader reads it: "CY", a control and a type byte, then
// sections, each a word count and a load address (32 bits, least significant byte first) and
// that many 32-bit words. A word count of 0 ends the image; its address is the entry point.
#pragma once

#include <cstdint>
#include <istream>
#include <span>
#include <vector>

class TBootImageReader {
public:
    // A section may hold at most this many bytes (the loader's section buffer).
    static constexpr uint32_t kSectionLimit = 0x200000;

    enum class TStep { kSection, kEnd, kBad };

    // Reads from `stream`, which must outlive the reader.
    explicit TBootImageReader(std::istream& stream) : mStream(stream) {}

    // The next section (the signature is checked at the first call): kSection with Section()
    // and Address() set, kEnd with Address() the entry point, or kBad when the signature is
    // wrong, a section is longer than kSectionLimit or the image ends early. Once kEnd or kBad
    // is returned, every later call returns kBad.
    TStep Next();

    std::span<const uint8_t> Section() const { return mSection; }
    uint32_t Address() const { return mAddress; }

private:
    bool ReadSignature();
    TStep Fail();

    std::istream& mStream;
    std::vector<uint8_t> mSection;
    uint32_t mAddress = 0;
    bool mbStarted = false;
    bool mbFinished = false;
};
