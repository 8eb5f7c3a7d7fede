// Registered window messages and their posting to the application's windows, in place of the
// window-message services of Windows: names get process-wide ids, and posted messages go to the
// sink the application installs (none installed: they are dropped).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace OrvelPlatform {

// An application window; 0 is no window.
using TWindowHandle = std::uintptr_t;

struct TWindowMessage {
    TWindowHandle window = 0;
    uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// Receives every posted message on the posting thread; it must return promptly.
using TWindowMessageSink = std::function<void(const TWindowMessage&)>;

// The id of the message `name` (not empty), the same for the same name compared without regard
// to case, from 0xC000 upward; 0 for an empty name or when the 16384 ids are used up.
uint32_t RegisterWindowMessage(std::string_view name);

// Installs the application's sink (null: messages are dropped).
void SetWindowMessageSink(TWindowMessageSink sink);

// Posts a message to `window`; false when the window is 0, the message is 0 or no sink is
// installed. Never blocks on the receiver beyond the sink's own work.
bool PostWindowMessage(TWindowHandle window, uint32_t message, std::uintptr_t wParam,
                       std::intptr_t lParam);

}  // namespace OrvelPlatform
