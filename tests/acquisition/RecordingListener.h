// Test listeners of acquisition memory: a circular-buffer listener that records each
// announcement, and a store listener that records each OnImage.
#pragma once

#include <cstdint>
#include <vector>

#include "acquisition/AcquisitionMemoryStoreListener.h"
#include "acquisition/CircularBufferListener.h"

namespace OrvelTest {

// One call of either listener method. For a lost image slot is null, and the defaulted equality
// lets a test compare a whole sequence with an expected one.
struct Announcement {
    bool lost;
    uint32_t image;
    uint32_t parImage;
    const void* slot;
    bool operator==(const Announcement&) const = default;
};

template <typename T>
class RecordingBufferListener final : public TCircularBufferListener<T> {
public:
    // Keeps only the address, so the pixels behind it may have changed by the time a test looks at
    // seen.
    void ImageAvailable(uint32_t image, uint32_t parImage, T* data) override {
        seen.push_back({false, image, parImage, data});
    }
    void ImageLost(uint32_t image, uint32_t parImage) override {
        seen.push_back({true, image, parImage, nullptr});
    }

    // Holds the calls in order, without a lock: read it only while no other thread announces.
    std::vector<Announcement> seen;
};

class RecordingStoreListener final : public TAcquisitionMemoryStoreListener {
public:
    struct Image {
        uint32_t image;
        uint32_t parImage;
        bool operator==(const Image&) const = default;
    };
    void OnImage(uint32_t image, uint32_t parImage) override { seen.push_back({image, parImage}); }

    std::vector<Image> seen;
};

}  // namespace OrvelTest
