// The choice of the simulated libraries' folder, and the one line that says why it gives none.
#include "platform/SimulatedLibraries.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/KernelDriverDoorAbi.h"
#include "platform/LibraryNames.h"
#include "platform/SdkModuleFolder.h"
#include "util/UserNotice.h"

namespace OrvelPlatform {
namespace {

bool IsSet(const char* value) {
    return value != nullptr && *value != '\0';
}

// The pieces one after the other. Built by appending: GCC 12, inlining the chained operator+ of
// temporaries through the precompiled standard headers, takes the copies for overruns (an error
// under -Werror).
std::string Joined(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const std::string_view piece : pieces) {
        text.append(piece);
    }
    return text;
}

// The file names of the simulated libraries; a folder with none of them serves no camera.
std::array<std::string, 5> SimulatedLibraryNames() {
    return {KernelDriverAbi::kLibraryName, SharedObjectName("libusb0.dll"),
            SharedObjectName("libusb-1.0.dll"), SharedObjectName("cyuser.dll"),
            SharedObjectName("ovgpib.dll")};
}

bool HoldsAnySimulatedLibrary(const std::filesystem::path& folder) {
    std::error_code error;
    for (const std::string& name : SimulatedLibraryNames()) {
        if (std::filesystem::exists(folder / name, error)) {
            return true;
        }
    }
    return false;
}

std::string NameList() {
    std::string list;
    for (const std::string& name : SimulatedLibraryNames()) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return list;
}

// Why `folder` gives no simulated camera; empty when it may. `subject` names the folder.
std::string FolderProblem(const std::string& subject, const std::string& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return subject + ", which is no folder: no simulated cameras";
    }
    if (!HoldsAnySimulatedLibrary(folder)) {
        return subject + ", which holds none of the simulated libraries (" + NameList() +
               "): no simulated cameras";
    }
    return {};
}

}  // namespace

TSimulatedLibrariesChoice ChooseSimulatedLibraries(const char* simulatedLibraries,
                                                   const char* simulation,
                                                   const std::string& sdkFolder) {
    if (IsSet(simulatedLibraries)) {
        const std::string folder(simulatedLibraries);
        return {
            folder,
            FolderProblem(Joined({kSimulatedLibrariesVariable, " names '", folder, "'"}), folder)};
    }
    if (!IsSet(simulation)) {
        return {};
    }
    for (const char* relative : kInstalledSimulatedLibraries) {
        std::error_code error;
        const std::filesystem::path installed =
            (std::filesystem::path(sdkFolder) / relative).lexically_normal();
        if (!sdkFolder.empty() && std::filesystem::is_directory(installed, error)) {
            return {installed.string(), FolderProblem("the SDK's simulated libraries' folder '" +
                                                          installed.string() + "'",
                                                      installed.string())};
        }
    }
    const std::filesystem::path expected =
        std::filesystem::path(sdkFolder) / kInstalledSimulatedLibraries[0];
    return {std::nullopt, Joined({kSimulationVariable, " is set, but ", kSimulatedLibrariesVariable,
                                  " is not and no simulated libraries are installed in '",
                                  expected.string(), "': no simulated cameras"})};
}

std::optional<std::string> SimulatedLibrariesDirectory() {
    const char* const simulatedLibraries = std::getenv(kSimulatedLibrariesVariable);
    const char* const simulation = std::getenv(kSimulationVariable);
    if (!IsSet(simulatedLibraries) && !IsSet(simulation)) {
        return std::nullopt;  // real hardware only: nothing to look for
    }
    TSimulatedLibrariesChoice choice =
        ChooseSimulatedLibraries(simulatedLibraries, simulation, SdkModuleFolder());
    OrvelUtility::TellUser(choice.problem);
    return std::move(choice.directory);
}

}  // namespace OrvelPlatform
