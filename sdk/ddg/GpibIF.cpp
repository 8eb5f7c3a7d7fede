// The GPIB wrapper library's binding; see GpibIF.h.
#include "ddg/GpibIF.h"

#include <optional>
#include <string>

#include "platform/SimulatedLibraries.h"
#include "util/PathString.h"

namespace {

constexpr const char* kLibraryName = "ovgpib.dll";

// With the simulated libraries' directory set, the wrapper comes only from there, like the other
// run-time bound libraries; otherwise the system finds it by name.
std::unique_ptr<OrvelUtility::TOrvelDynamicLoader> MakeLoader() {
    const std::optional<std::string> simulated = OrvelPlatform::SimulatedLibrariesDirectory();
    if (simulated) {
        const TPathString directory(simulated->c_str());
        return std::make_unique<OrvelUtility::TOrvelDynamicLoader>(TPathString(kLibraryName),
                                                                   &directory, true);
    }
    return std::make_unique<OrvelUtility::TOrvelDynamicLoader>(TPathString(kLibraryName), nullptr,
                                                               false);
}

}  // namespace

TGpibIF::TGpibIF() : mLoader(MakeLoader()) {
    mbLoaded = mLoader->Open() == OrvelUtility::TOrvelDynamicLoader::kLoaded;
    if (mbLoaded) {
        mbBound = BindFunctions();
    }
}

TGpibIF::~TGpibIF() {
    if (mbLoaded) {
        mLoader->Close();
    }
    mbBound = false;
}

bool TGpibIF::BindFunctions() {
    bool all = true;
    for (size_t i = 0; i < mEntryPoints.size(); ++i) {
        mEntryPoints[i] = mLoader->GetFunction(OrvelGpib::kGpibEntryPointNames[i]);
        all = all && mEntryPoints[i] != nullptr;
    }
    return all;
}
