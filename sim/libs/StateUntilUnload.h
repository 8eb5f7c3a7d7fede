// The state of a fake run-time library, kept as a C library keeps its own: made at the first use
// and freed when the library is unloaded (at the latest after the process's exit handlers). The
// SDK's process-end handler, installed before the first device was opened, still closes devices
// through the library; a function's static object would be destroyed before that handler runs.
#pragma once

namespace OrvelSim {

// Each library frees its state from a function of its own marked [[gnu::destructor]].
template <class State>
class StateUntilUnload {
public:
    static State& Get() {
        static State* const state = sState = new State;
        return *state;
    }
    static void Free() {
        delete sState;
        sState = nullptr;
    }

private:
    static inline State* sState = nullptr;
};

}  // namespace OrvelSim
