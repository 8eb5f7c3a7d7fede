// Requests of one driver handle.
#include "device/PCIDriverChannel.h"

#include "device/DevicePCIControlCodes.h"

namespace OrvelDevice {

// Sends control requests over one driver handle and folds a missing handle or a short answer into
// the driver's own error result, so callers test success in one place.
OrvelPlatform::TDriverControlResult TPCIDriverChannel::Send(
    uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output,
    std::optional<size_t> neededOutput) const {
    if (mHandle < 0) {
        return {OrvelPlatform::KernelDriverAbi::kInvalidHandle, 0};
    }
    OrvelPlatform::TDriverControlResult result =
        mDoor.Control(static_cast<OrvelPlatform::TDriverHandle>(mHandle), code, input, output);
    // A short answer leaves words the device would read unset: it counts as failed.
    if (result.Succeeded() && result.bytesReturned < neededOutput.value_or(output.size())) {
        // With an 8-byte output and no neededOutput, an answer of 4 bytes ends here. A request
        // that had already failed keeps its own error.
        result.error = OrvelPlatform::KernelDriverAbi::kGenFailure;
    }
    return result;
}

std::optional<TPCIStatusAnswer> TPCIDriverChannel::SendForStatus(
    uint32_t code, std::span<const uint8_t> input) const {
    std::array<uint8_t, PCIRequest::kStatusAnswerBytes> answer{};
    if (!Succeeds(code, input, answer)) {
        return std::nullopt;
    }
    return TPCIStatusAnswer{WordAt(answer, 0), WordAt(answer, 1)};
}

}  // namespace OrvelDevice
