// GetCapabilities: the current camera's capability words, copied into the caller's record as
// far as the record's size reaches. Takes no lock.
#include <array>
#include <cstddef>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"

namespace {

static_assert(sizeof(CapabilitiesRecord) == 52, "the record crosses the API as 13 words");

// One word of the record after Size and how it is computed, in record order.
struct TCapabilityField {
    uint32_t CapabilitiesRecord::*field;
    uint32_t (*compute)(const TCameraCapabilities&, uint32_t callerValue);
};

template <TCapabilityWord word>
uint32_t Bits(const TCameraCapabilities& capabilities, uint32_t /*callerValue*/) {
    return capabilities.GetCapabilityBits(word);
}

// A camera type without a reported code keeps what the caller had there.
uint32_t ReportedType(const TCameraCapabilities& capabilities, uint32_t callerValue) {
    return capabilities.GetReportedCameraType().value_or(callerValue);
}

uint32_t MaxReadoutRate(const TCameraCapabilities& capabilities, uint32_t /*callerValue*/) {
    return static_cast<uint32_t>(capabilities.GetMaxReadoutRate());
}

constexpr std::array<TCapabilityField, 12> kFields{{
    {&CapabilitiesRecord::AcqModes, &Bits<TCapabilityWord::AcqModes>},
    {&CapabilitiesRecord::ReadModes, &Bits<TCapabilityWord::ReadModes>},
    {&CapabilitiesRecord::TriggerModes, &Bits<TCapabilityWord::TriggerModes>},
    {&CapabilitiesRecord::CameraType, &ReportedType},
    {&CapabilitiesRecord::PixelMode, &Bits<TCapabilityWord::PixelModes>},
    {&CapabilitiesRecord::SetFunctions, &Bits<TCapabilityWord::SetFunctions>},
    {&CapabilitiesRecord::GetFunctions, &Bits<TCapabilityWord::GetFunctions>},
    {&CapabilitiesRecord::Features, &Bits<TCapabilityWord::Features>},
    {&CapabilitiesRecord::MaxReadoutRate, &MaxReadoutRate},
    {&CapabilitiesRecord::EMGainCapability, &Bits<TCapabilityWord::EMGain>},
    {&CapabilitiesRecord::FTReadModes, &Bits<TCapabilityWord::FTReadModes>},
    {&CapabilitiesRecord::Features2, &Bits<TCapabilityWord::Features2>},
}};

// A word is written only when it ends within the caller's size; Size is never compared with
// the record's own size, so a larger one fills every word and nothing beyond.
void FillRecord(const TCameraCapabilities& capabilities, CapabilitiesRecord& caps) {
    std::size_t end = sizeof(caps.Size);
    for (const TCapabilityField& word : kFields) {
        end += sizeof(uint32_t);
        if (caps.Size < end) {
            return;
        }
        caps.*word.field = word.compute(capabilities, caps.*word.field);
    }
}

}  // namespace

unsigned int GetCapabilities(CapabilitiesRecord* caps) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: caps[%p ]\n", static_cast<void*>(caps));
        if (call.RequireSlotSetUp() && call.RequireParameter(1, caps != nullptr)) {
            // A slot set up by InitializeDevice alone has no capability record yet.
            if (const TCameraCapabilities* const capabilities = CurrentCapabilities()) {
                FillRecord(*capabilities, *caps);
            } else {
                call.SetResult(kResultDeviceOnly);
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
