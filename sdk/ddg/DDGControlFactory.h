// Which delay-generator control object a camera gets: the USB intensified camera's, the VEZ Arar
// board's or the classic intensified head's, tested in that order; none for other cameras.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "ddg/DDGControlInterface.h"

class IDDGHead;
class TAcqData;
namespace OrvelUtility {
class TOrvelCriticalSection;
}

// The object for the camera of `head` and `settings`, built whole, or null when no rule matches.
// The object keeps references to `settings`, `cameraLock` and `settingsChanged`, which must
// outlive it. Throws what building it throws.
std::unique_ptr<IDDGControlInterface> CreateDDGControlInterface(
    const IDDGHead& head, TAcqData& settings, OrvelUtility::TOrvelCriticalSection& cameraLock,
    std::atomic<uint8_t>& settingsChanged);
