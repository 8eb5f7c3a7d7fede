// The beep hook, guarded so the worker may sound it while the GUI thread installs it.
#include "engine/BeepSink.h"

#include <mutex>

namespace {

std::mutex gBeepLock;
std::function<void()> gBeepSink;

}  // namespace

void SetBeepSink(std::function<void()> sink) {
    const std::scoped_lock lock(gBeepLock);
    gBeepSink = std::move(sink);
}

void SoundBeep() {
    std::function<void()> sink;
    {
        const std::scoped_lock lock(gBeepLock);
        sink = gBeepSink;
    }
    if (sink) {
        sink();
    }
}
