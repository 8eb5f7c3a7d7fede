// The SDK's own folder through the dynamic linker's record of the address of this function.
#include "platform/SdkModuleFolder.h"

#include <dlfcn.h>

#include <filesystem>

namespace OrvelPlatform {

std::string SdkModuleFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&SdkModuleFolder), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    std::error_code error;
    const std::filesystem::path module = std::filesystem::canonical(info.dli_fname, error);
    return error ? std::string() : module.parent_path().string();
}

}  // namespace OrvelPlatform
