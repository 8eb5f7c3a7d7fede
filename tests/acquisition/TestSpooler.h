// A spooler of test images kept in memory: it records what it is asked, can refuse writes and
// can make each write last a while (a disk slower than the camera).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "acquisition/LegacySpooler.h"
#include "util/Clock.h"

namespace OrvelTest {

template <typename T>
class TestSpooler final : public TLegacySpooler<T> {
public:
    bool WriteImage(uint32_t index, const T* data, uint32_t pixels) override {
        ++started;
        if (writeMs != 0) {
            OrvelUtility::SdkClock::Sleep(writeMs);
        }
        std::lock_guard lock(mMutex);
        ++ended;
        order.push_back(index);
        if (refuse) {
            return false;
        }
        images[index].assign(data, data + pixels);
        count = index + 1;
        return true;
    }
    bool GetImageFileSize(uint32_t index, uint32_t& size) override {
        std::lock_guard lock(mMutex);
        const auto found = images.find(index);
        if (found == images.end()) {
            return false;
        }
        size = static_cast<uint32_t>(found->second.size());
        return true;
    }
    bool IsImageSpooled(uint32_t index) override {
        std::lock_guard lock(mMutex);
        return images.count(index) != 0;
    }
    bool ReadImage(uint32_t index, T* data, uint32_t pixels) override {
        std::lock_guard lock(mMutex);
        ++reads;
        const auto found = images.find(index);
        if (found == images.end() || found->second.size() > pixels) {
            return false;
        }
        std::memcpy(data, found->second.data(), found->second.size() * sizeof(T));
        return true;
    }
    void GetFileStem(char* out) override { std::strcpy(out, stem.c_str()); }
    void Finish() override { ++finishes; }
    uint32_t GetNumberOfImages() override {
        std::lock_guard lock(mMutex);
        return count;
    }
    void Reset() override {
        std::lock_guard lock(mMutex);
        ++resets;
        count = 0;
        images.clear();
    }

    std::vector<uint32_t> Order() {
        std::lock_guard lock(mMutex);
        return order;
    }

    std::string stem = "teststem";
    std::atomic<uint32_t> writeMs{0};
    std::atomic<bool> refuse{false};
    // Writes begun and ended: a write is in flight while they differ.
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    std::atomic<int> finishes{0};
    std::atomic<int> resets{0};
    std::atomic<int> reads{0};

private:
    std::mutex mMutex;
    std::map<uint32_t, std::vector<T>> images;
    std::vector<uint32_t> order;
    uint32_t count = 0;
};

// Pixels of image `image` that no other image of a test shares.
template <typename T>
std::vector<T> TestImage(uint32_t image, uint32_t pixels, uint32_t seed = 0) {
    std::vector<T> values(pixels);
    uint32_t state = image * 2654435761u + seed * 40503u + 1;
    for (uint32_t k = 0; k < pixels; ++k) {
        state = state * 1664525u + 1013904223u;
        values[k] = static_cast<T>(k < 2 ? image + 1 + k : state >> (sizeof(T) == 4 ? 0 : 16));
    }
    return values;
}

}  // namespace OrvelTest
