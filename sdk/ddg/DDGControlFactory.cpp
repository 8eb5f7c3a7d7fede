// Choice of a camera's delay-generator control object; see DDGControlFactory.h.
#include "ddg/DDGControlFactory.h"

#include "ddg/DDGHead.h"
#include "ddg/DDGLiteControlInterface.h"
#include "ddg/ICCDClassicDDGControlInterface.h"
#include "ddg/USBQuellDDGControlInterface.h"
#include "settings/AcqData.h"

namespace {

// The head type code of a classic intensified head.
constexpr int32_t kClassicIntensifiedHead = 5;

}  // namespace

// Picks the control object by testing the head first and the settings last, returning at the first
// match, so a camera that satisfies two rules gets the earlier object. Only the last two objects
// receive the settings-changed flag.
std::unique_ptr<IDDGControlInterface> CreateDDGControlInterface(
    const IDDGHead& head, TAcqData& settings, OrvelUtility::TOrvelCriticalSection& cameraLock,
    std::atomic<uint8_t>& settingsChanged) {
    if (head.IsUSBQuell()) {
        // The item source may be null, and it is handed on without a test.
        return std::make_unique<TUSBQuellDDGControlInterface>(settings, cameraLock,
                                                              head.GetCameraItemSource());
    }
    if (head.IsDDGLitePresent()) {
        return std::make_unique<TDDGLiteControlInterface>(cameraLock, settingsChanged);
    }
    if (settings.SystemOperation == kClassicIntensifiedHead) {
        return std::make_unique<TICCDClassicDDGControlInterface>(cameraLock, settingsChanged,
                                                                 settings);
    }
    // Null is an ordinary answer here, so callers must test the pointer before using it.
    return nullptr;
}
