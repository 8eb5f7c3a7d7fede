// The switch-register block of a head, made once at device initialisation. Its probe address is
// 104, or 83 on heads of product id 1 whose device 16 reports a board of version 10 or later.
#pragma once

#include <cstdint>
#include <memory>

class IHeadController;

class TSwitchRegisterBlock {
public:
    static constexpr uint8_t kDefaultProbeAddress = 104;
    static constexpr uint8_t kLaterBoardProbeAddress = 83;
    static constexpr uint8_t kBoardDevice = 16;
    static constexpr uint8_t kLaterBoardVersion = 10;
    static constexpr uint32_t kReadWaitMs = 25;

    // Probes the board of a product-1 head (one read of device 16 register 0 after a 25 ms
    // wait); other heads are not read. `owner` outlives the block.
    explicit TSwitchRegisterBlock(IHeadController& owner);
    // Writes nothing to the head.
    ~TSwitchRegisterBlock();
    TSwitchRegisterBlock(const TSwitchRegisterBlock&) = delete;
    TSwitchRegisterBlock& operator=(const TSwitchRegisterBlock&) = delete;

    uint8_t GetProbeAddress() const { return mProbe->address; }
    // Each read of the probe waits 25 ms first.
    bool ProbeWaitsBeforeRead() const { return mProbe->waitBeforeRead; }

private:
    struct TRegisterProbe {
        uint8_t address = kDefaultProbeAddress;
        bool waitBeforeRead = true;
    };

    IHeadController& mOwner;
    std::unique_ptr<TRegisterProbe> mProbe;
};
