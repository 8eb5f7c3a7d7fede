// The run-time binding of the GPIB wrapper library ("ovgpib.dll", libovgpib.so here): loads it
// and looks up its 31 entry points by name. It is bound only when every one of them is there.
#pragma once

#include <array>
#include <memory>

#include "ddg/GPIBEntryPoints.h"
#include "platform/DynamicLoader.h"

class TGpibIF {
public:
    // Loads the library: only from the simulated libraries' folder in a simulated run (as the
    // other run-time bound libraries), else by name through the system's library search; then
    // looks up the entry points. Never throws for a missing library: it is then not bound.
    TGpibIF();
    // Unloads a loaded library, bound or not.
    ~TGpibIF();
    TGpibIF(const TGpibIF&) = delete;
    TGpibIF& operator=(const TGpibIF&) = delete;

    // True when the library loaded and carries all 31 entry points. Fixed at construction.
    bool IsBound() const { return mbBound; }

    // The entry point `entry` of a bound library, cast to its C signature; null when unbound.
    template <class Function>
    Function Get(OrvelGpib::TGpibEntry entry) const {
        return mbBound ? reinterpret_cast<Function>(mEntryPoints[static_cast<size_t>(entry)])
                       : nullptr;
    }

private:
    // Looks up every name, also after one is missing; true when none is.
    bool BindFunctions();

    std::unique_ptr<OrvelUtility::TOrvelDynamicLoader> mLoader;
    bool mbLoaded = false;
    bool mbBound = false;
    std::array<void*, OrvelGpib::kGpibEntryPointNames.size()> mEntryPoints{};
};
