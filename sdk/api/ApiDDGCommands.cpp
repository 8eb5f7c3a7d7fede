// ovsys_WriteDDGCommands: the command generator of the slot's delay-generator control interface
// writes its settings commands, with the caller's options for this write, into the caller's
// buffer.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/DDGCommandWriting.h"
#include "util/ScopeGuard.h"

namespace {

constexpr unsigned long kCommentsBit = 1;
constexpr unsigned long kAllSettingsBit = 2;
constexpr unsigned long kTriggerOnEdgeBit = 4;

// Sets the options chosen by `mode` for one write; `after` puts them back to the generator's
// defaults (comments off, only changes on, trigger on edge off). Clear bits are not touched.
void ApplyOptions(ICommandGenerator& generator, unsigned long mode, bool after) {
    if ((mode & kCommentsBit) != 0) {
        generator.SetCommentsEnabled(!after);
    }
    if ((mode & kAllSettingsBit) != 0) {
        generator.SetOnlyChanges(after);
    }
    if ((mode & kTriggerOnEdgeBit) != 0) {
        generator.SetTriggerOnEdge(!after);
    }
}

}  // namespace

unsigned int ovsys_WriteDDGCommands(char* buffer, unsigned long length, unsigned long mode) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: buffer[ %p ]  len[ %lu ]  mode[ %lu ]\n", static_cast<void*>(buffer),
                    length, mode);
        IDDGControlInterface* control = CurrentDDGControl();
        if (call.RequireSlotInitialised() && call.RequireParameter(1, buffer != nullptr) &&
            call.RequireParameter(2, length != 0) && call.RequireSupported(control != nullptr) &&
            call.RequireSupported(control->GetCommandGenerator() != nullptr)) {
            // The options are the generator's own, which the slot's other calls read: they are
            // set and put back under the global SDK lock (its one caller today, the intensified
            // head's preparation, holds it already; the lock is re-entrant).
            call.LockSDK();
            ICommandGenerator& generator = *control->GetCommandGenerator();
            std::stringstream stream;
            {
                const TScopeGuard restoreDefaults(
                    [&generator, mode] { ApplyOptions(generator, mode, true); });
                ApplyOptions(generator, mode, false);
                generator.WriteSettingsCommands(stream);
            }
            const std::string text = stream.str();
            const std::size_t copied = std::min<std::size_t>(text.size(), length - 1);
            std::memcpy(buffer, text.data(), copied);
            buffer[copied] = '\0';
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
