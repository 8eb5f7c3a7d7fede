// A pattern-file decorator that packs contents on the way in and unpacks them on the way out,
// so more files fit into the head's EEPROMs.
//
// Packed file (little-endian): magic 0x5A4C (bytes 4C 5A), packing version 1, size of the
// unpacked file (u32), then the file as one raw deflate stream (no zlib header or checksum).
#pragma once

#include "settings/AdditionalDataPatternFileDecorator.h"

class TAdditionalDataPatternFileCompress : public TAdditionalDataPatternFileDecorator {
public:
    static constexpr uint16_t kMagic = 0x5A4C;
    static constexpr uint16_t kPackingVersion = 1;
    static constexpr uint32_t kHeaderSize = 8;

    using TAdditionalDataPatternFileDecorator::TAdditionalDataPatternFileDecorator;

    // Packs `content` and stores the packed file under `key`. Returns 3 for empty content, 1
    // when it cannot be packed, else the inner result.
    int32_t Store(const TByteBuffer& key, const TByteBuffer& content) override;
    // Loads the packed file and unpacks it into `content`. A record that is not a whole packed
    // file (too short, wrong magic or version, a stream that is damaged or yields another size
    // than stated) gives 1 and leaves `content` alone; other results are the inner ones.
    int32_t Load(const TByteBuffer& key, TByteBuffer& content) override;
};
