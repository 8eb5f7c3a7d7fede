// Registered window messages and the application's message sink.
#include "device/WindowMessages.h"
#include "util/UntilProcessEnd.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace OrvelPlatform {
namespace {

// Keeps a process-wide table of message ids and one application sink, both guarded by the mutex in
// the shared state. Registration finds or adds a lower-cased name; posting hands the message to
// the sink directly, on the calling thread. The sink has to be set before posting, or the post
// returns false.
constexpr uint32_t kFirstRegisteredMessage = 0xC000;
constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

struct MessageState {
    std::mutex mutex;
    std::map<std::string, uint32_t> ids;  // by lower-case name
    TWindowMessageSink sink;
};

MessageState& State() {
    static OrvelUtility::TUntilProcessEnd<MessageState> state;
    return state.Get();
}

std::string LowerCase(std::string_view name) {
    std::string lower(name);
    std::ranges::transform(lower, lower.begin(), [](char c) {
        // std::tolower is undefined for negative values other than EOF, hence the unsigned char
        // step.
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return lower;
}

}  // namespace

uint32_t RegisterWindowMessage(std::string_view name) {
    if (name.empty()) {
        return 0;
    }
    MessageState& state = State();
    std::lock_guard lock(state.mutex);
    const std::string key = LowerCase(name);
    if (const auto found = state.ids.find(key); found != state.ids.end()) {
        return found->second;
    }
    // Names are never removed, so the table size gives the next free id: 0xC000 first, then
    // 0xC001.
    const uint32_t id = kFirstRegisteredMessage + static_cast<uint32_t>(state.ids.size());
    if (id > kLastRegisteredMessage) {
        return 0;
    }
    state.ids.emplace(key, id);
    return id;
}

void SetWindowMessageSink(TWindowMessageSink sink) {
    std::lock_guard lock(State().mutex);
    State().sink = std::move(sink);
}

bool PostWindowMessage(TWindowHandle window, uint32_t message, std::uintptr_t wParam,
                       std::intptr_t lParam) {
    if (window == 0 || message == 0) {
        return false;
    }
    TWindowMessageSink sink;
    {
        std::lock_guard lock(State().mutex);
        // The sink is called from a copy after the lock is released, so it may itself register,
        // post or replace the sink without deadlock.
        sink = State().sink;
    }
    if (!sink) {
        return false;
    }
    sink(TWindowMessage{window, message, wParam, lParam});
    return true;
}

}  // namespace OrvelPlatform
