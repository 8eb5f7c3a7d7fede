// GetNumberVSAmplitudes, GetVSAmplitudeString, GetVSAmplitudeFromString and SetVSAmplitude: the
// vertical clock amplitudes the current camera offers ("Normal", then one step further each),
// their texts and the selection the next acquisition uses. No lock; nothing reaches the head
// until the settings are next applied.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

#include "api/ApiCall.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"

namespace {

constexpr std::array<std::string_view, 5> kAmplitudeTexts{"Normal", "+1", "+2", "+3", "+4"};
constexpr std::size_t kSearchBufferSize = 260;

// The capability test; a device-only slot has no capability record to ask.
bool RequireAmplitudes(TApiCall& call) {
    if (call.HasFailed()) {
        return false;
    }
    const TCameraCapabilities* const capabilities = CurrentCapabilities();
    if (capabilities == nullptr) {
        return call.Fail(kResultDeviceOnly);
    }
    return call.RequireAvailable(capabilities->CanSetVSAmplitude());
}

// The count through the public query (which logs its own records); its code when it fails.
bool QueryAmplitudeCount(TApiCall& call, int& count) {
    if (call.HasFailed()) {
        return false;
    }
    const uint32_t result = GetNumberVSAmplitudes(&count);
    return result == kResultSuccess || call.Fail(result);
}

// Offered indices lie below the count and within the five texts.
bool IsOffered(int index, int count) {
    return index >= 0 && index < count && index < static_cast<int>(kAmplitudeTexts.size());
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

unsigned int GetNumberVSAmplitudes(int* number) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: number[%p ]\n", static_cast<void*>(number));
        if (call.RequireParameter(1, number != nullptr)) {
            *number = 0;
            if (call.RequireSlotSetUp() && call.RequireSlotRecords() && RequireAmplitudes(call)) {
                *number = CurrentAcqData()->miNumberVSAmplitudes;
            }
        }
        return call.Finish("Result: ui ret[ %u ]  number[ %d ]\n", call.GetResult(),
                           number != nullptr ? *number : 0);
    });
}

unsigned int GetVSAmplitudeString(int index, char* text) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: index[ %d ] text[%p ]\n", index, static_cast<void*>(text));
        int count = 0;
        if (call.RequireSlotSetUp() && call.RequireParameter(2, text != nullptr) &&
            QueryAmplitudeCount(call, count) && call.RequireParameter(1, IsOffered(index, count))) {
            const std::string_view amplitude = kAmplitudeTexts[static_cast<std::size_t>(index)];
            std::memcpy(text, amplitude.data(), amplitude.size());
            text[amplitude.size()] = '\0';
        }
        return call.Finish("Result: ui ret[ %u ]  text[ %s ]\n", call.GetResult(),
                           text != nullptr ? text : "");
    });
}

unsigned int GetVSAmplitudeFromString(const char* text, int* index) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: text[ %s ] index[%p ]\n", text != nullptr ? text : "",
                    static_cast<void*>(index));
        int count = 0;
        if (call.RequireSlotSetUp() && call.RequireParameter(2, index != nullptr) &&
            call.RequireParameter(1, text != nullptr) && QueryAmplitudeCount(call, count)) {
            std::array<char, kSearchBufferSize> buffer{};
            // Every offered text is looked up; the lookup one past the count fails, so a text
            // that matches none ends with its 20066.
            for (int candidate = 0; candidate <= count; ++candidate) {
                const uint32_t result = GetVSAmplitudeString(candidate, buffer.data());
                call.SetResult(result);
                if (result == kResultSuccess && EqualIgnoringCase(buffer.data(), text)) {
                    *index = candidate;
                    break;
                }
            }
        }
        return call.Finish("Result: ui ret[ %u ]  index[ %d ]\n", call.GetResult(),
                           index != nullptr ? *index : 0);
    });
}

unsigned int SetVSAmplitude(int index) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: index[ %d ]\n", index);
        if (call.RequireSlotSetUp() && call.RequireSlotRecords() && RequireAmplitudes(call) &&
            call.RequireNotAcquiring()) {
            int count = 0;
            GetNumberVSAmplitudes(&count);
            TAcqData& settings = *CurrentAcqData();
            if (call.RequireParameter(1, IsOffered(index, count)) &&
                index != settings.VertClockAmp) {
                settings.VertClockAmp = index;
                MarkCurrentSettingsChanged();
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
