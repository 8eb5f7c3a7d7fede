// The spool compressor: codes every image losslessly into a byte block (every eighth a key
// image, the others against their predecessor when it is at hand) and hands the block as one
// image of bytes to an inner 8-bit spooler; reading decodes it back.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "acquisition/ImageIndexSet.h"
#include "acquisition/LegacySpooler.h"
#include "acquisition/SpoolBlockCodec.h"

template <typename T>
class TSpoolCompressor final : public TLegacySpooler<T> {
public:
    // `inner` is not owned. `ringSize` buffers take the coded images; the inner spooler may keep
    // one until its thread has written it, so the ring is one larger than its queue.
    TSpoolCompressor(TLegacySpooler<uint8_t>* inner, uint32_t pixelsPerImage, uint32_t ringSize);

    bool WriteImage(uint32_t index, const T* data, uint32_t pixels) override;
    bool GetImageFileSize(uint32_t index, uint32_t& size) override;
    bool IsImageSpooled(uint32_t index) override { return mp_inner->IsImageSpooled(index); }
    // `data` holds the image's pixels. False for an image not stored in this series, or one
    // whose bytes (or its predecessors' back to the key image) do not decode.
    bool ReadImage(uint32_t index, T* data, uint32_t pixels) override;
    void GetFileStem(char* out) override { mp_inner->GetFileStem(out); }
    void Finish() override { mp_inner->Finish(); }
    uint32_t GetNumberOfImages() override { return mp_inner->GetNumberOfImages(); }
    void Reset() override;

    uint32_t GetWorstCaseImageSize() const { return miWorstCase; }

private:
    // How each image of the series was coded, so reading decodes exactly as the writer coded.
    enum Coding : uint8_t { kNotStored = 0, kKey = 1, kDifference = 2 };

    Coding CodingOf(uint32_t index) const;
    bool ReadLocked(uint32_t index, T* data);

    std::mutex mMutex;  // the producer writes while other threads read
    uint32_t miPixels;
    uint32_t miRingSize;
    std::unique_ptr<T[]> mp_writtenImage;
    uint32_t miWrittenIndex = 0xFFFFFFFFu;
    std::unique_ptr<T[]> mp_readImage;
    uint32_t miReadIndex = 0xFFFFFFFFu;
    uint32_t miWorstCase;
    std::vector<std::unique_ptr<uint8_t[]>> mp_ring;
    std::unique_ptr<uint8_t[]> mp_readBuffer;
    uint32_t miRingPosition = 0;
    TLegacySpooler<uint8_t>* mp_inner;
    uint32_t miKeyInterval = 8;
    TSpoolBlockCodec<T> mCodec;
    // How the images of this series were coded: stored ones, and of those the difference-coded.
    TImageIndexSet mStored;
    TImageIndexSet mDifferences;
};

extern template class TSpoolCompressor<uint16_t>;
extern template class TSpoolCompressor<uint32_t>;
