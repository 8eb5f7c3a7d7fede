// The run-time binding of CFITSIO: its shared object, its calls looked up once.
#include "files/CfitsioLibrary.h"

#include <array>
#include <cstring>
#include <mutex>

#include "files/CfitsioLibraryName.h"
#include "platform/DynamicLoader.h"
#include "util/Log.h"

namespace {

// The calls by the library's own (short) names, in the order of TCfitsioCalls.
constexpr std::array<const char*, 12> kCallNames = {"fits_init_cfitsio",
                                                    "ffdkinit",
                                                    "ffcrim",
                                                    "ffppr",
                                                    "ffpcom",
                                                    "ffuky",
                                                    "ffucrd",
                                                    "ffcrtb",
                                                    "ffpcl",
                                                    "ffmahd",
                                                    "ffclos",
                                                    "ffgerr"};

// Copies a looked-up address into the function pointer it stands for.
template <typename Call>
bool Take(Call& call, void* address) {
    static_assert(sizeof(call) == sizeof(address));
    std::memcpy(&call, &address, sizeof(call));
    return address != nullptr;
}

bool Bind(TCfitsioCalls& calls) {
    // The loader stays alive, and the library loaded, for the process: files of other threads
    // may be open through these calls at any time.
    static OrvelUtility::TOrvelDynamicLoader library(TPathString(kCfitsioLibrary), nullptr, false);
    if (library.Open() != OrvelUtility::TOrvelDynamicLoader::kLoaded) {
        if (OrvelLog::Record record{OrvelLog::Severity::error}) {
            record << "FITS writer: cannot load " << kCfitsioLibrary << ": " << library.ErrorText();
        }
        return false;
    }
    library.LookUpAll(kCallNames);
    std::array<void*, kCallNames.size()> found{};
    for (std::size_t k = 0; k < found.size(); ++k) {
        found[k] = library.GetFunction(kCallNames[k]);
    }
    const bool all = Take(calls.InitCfitsio, found[0]) & Take(calls.CreateDiskFile, found[1]) &
                     Take(calls.CreateImage, found[2]) & Take(calls.WriteImage, found[3]) &
                     Take(calls.WriteComment, found[4]) & Take(calls.UpdateKey, found[5]) &
                     Take(calls.UpdateCard, found[6]) & Take(calls.CreateTable, found[7]) &
                     Take(calls.WriteColumn, found[8]) & Take(calls.MoveToHdu, found[9]) &
                     Take(calls.CloseFile, found[10]) & Take(calls.GetErrorStatus, found[11]);
    if (!all) {
        if (OrvelLog::Record record{OrvelLog::Severity::error}) {
            record << "FITS writer: " << kCfitsioLibrary << " lacks a call the writer makes";
        }
        return false;
    }
    // CFITSIO registers its I/O drivers lazily at the first open, unguarded against a second
    // thread opening at the same moment: done here, once, before any file of any thread.
    calls.InitCfitsio();
    return true;
}

}  // namespace

const TCfitsioCalls* Cfitsio() {
    static TCfitsioCalls calls{};
    static bool bound = false;
    static std::once_flag once;
    std::call_once(once, [] { bound = Bind(calls); });
    return bound ? &calls : nullptr;
}
