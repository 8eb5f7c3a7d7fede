// GetCameraEventCount, GetMetaDataInfo and GetRelativeImageTimes: the exposure event counts and
// the frame times the device layer records for the current acquisition. The frame-time queries
// take no lock: they read the device's table while frames may still be arriving.
#include <array>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"
#include "util/SystemTime.h"

namespace {

// The device's answers to a frame-time query, as API codes.
constexpr std::array<uint32_t, 4> kFrameTimeResults{
    kResultSuccess,               // output written
    kResultNotSupported,          // metadata off, or not a USB camera
    kResultError,                 // no time-stamp table
    kResultFrameIndexOutOfRange,  // outside the stored frame range
};

// The device layer gives no other answer; one would count as written.
uint32_t FrameTimeResult(int32_t deviceResult) {
    if (deviceResult < 0 || static_cast<std::size_t>(deviceResult) >= kFrameTimeResults.size()) {
        return kResultSuccess;
    }
    return kFrameTimeResults[static_cast<std::size_t>(deviceResult)];
}

TSystemTime ToSystemTime(const SYSTEMTIME& time) {
    return {time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
            time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
}

SYSTEMTIME ToCSystemTime(const TSystemTime& time) {
    return {time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
            time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
}

}  // namespace

unsigned int GetCameraEventCount(uint32_t* soxCount, uint32_t* eoxCount) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: soxCount[%p ]  eoxCount[%p ]\n", static_cast<void*>(soxCount),
                    static_cast<void*>(eoxCount));
        if (call.RequireSlotSetUp() && call.RequireParameter(1, soxCount != nullptr) &&
            call.RequireParameter(2, eoxCount != nullptr) && call.RequireSlotRecords()) {
            // The device writes the counts only when it read them (a PCI device never does).
            // Every failure of the query, "not supported" included, is reported as 20075.
            call.LockSDK();
            const uint32_t answer = CurrentMicro()->GetCameraEventCount(*soxCount, *eoxCount);
            call.SetResult(answer == kResultSuccess ? kResultSuccess : kResultNotInitialised);
        }
        return call.Finish("Result: ui ret[ %u ]  soxCount[ %lu ]  eoxCount[ %lu ]\n",
                           call.GetResult(),
                           static_cast<unsigned long>(soxCount != nullptr ? *soxCount : 0),
                           static_cast<unsigned long>(eoxCount != nullptr ? *eoxCount : 0));
    });
}

unsigned int GetMetaDataInfo(SYSTEMTIME* TimeOfStart, float* _pfTimeFromStart, int _i_index) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: TimeOfStart[%p ]  _pfTimeFromStart[%p ]  _i_index[ %d ]\n",
                    static_cast<void*>(TimeOfStart), static_cast<void*>(_pfTimeFromStart),
                    _i_index);
        if (call.RequireSlotSetUp() && call.RequireParameter(1, TimeOfStart != nullptr) &&
            call.RequireParameter(2, _pfTimeFromStart != nullptr) && call.RequireSlotRecords()) {
            // A device that writes nothing leaves the caller's time of start as it was.
            TSystemTime start = ToSystemTime(*TimeOfStart);
            const int32_t answer = CurrentMicro()->GetMetaDataInfo(start, *_pfTimeFromStart,
                                                                   static_cast<uint32_t>(_i_index));
            *TimeOfStart = ToCSystemTime(start);
            call.SetResult(FrameTimeResult(answer));
        }
        return call.Finish(
            "Result: ui ret[ %u ]  timeToStart[ %f ]\n", call.GetResult(),
            _pfTimeFromStart != nullptr ? static_cast<double>(*_pfTimeFromStart) : 0.0);
    });
}

unsigned int GetRelativeImageTimes(uint32_t firstIndex, uint32_t lastIndex, uint64_t* array,
                                   int size) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: firstIndex[ %d ]  lastIndex[ %d ]  array[%p ]  size[ %d ]\n",
                    static_cast<int>(firstIndex), static_cast<int>(lastIndex),
                    static_cast<void*>(array), size);
        if (call.RequireSlotSetUp() && call.RequireParameter(1, firstIndex >= 1) &&
            call.RequireParameter(2, lastIndex >= firstIndex) &&
            call.RequireParameter(3, array != nullptr) &&
            call.RequireParameter(
                4, size >= 1 && lastIndex - firstIndex + 1 == static_cast<uint32_t>(size)) &&
            call.RequireSlotRecords()) {
            // Counted by elements, so a range that ends at the largest index cannot wrap.
            Micro& micro = *CurrentMicro();
            int32_t answer = 0;
            for (uint32_t element = 0; element < static_cast<uint32_t>(size) && answer == 0;
                 ++element) {
                answer = micro.GetRelativeImageTimes(array[element], firstIndex - 1 + element);
            }
            call.SetResult(FrameTimeResult(answer));
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
