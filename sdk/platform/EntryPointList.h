// The entry points a run-time binding calls, each named once: the binding looks them all up as
// soon as its library is loaded, and every call finds its name through the list, so that no call
// ever asks the system's look-up (which takes the loader's lock an unload holds).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string_view>

namespace OrvelPlatform {

template <std::size_t Count>
struct TEntryPointList {
    std::array<const char*, Count> names;

    // All of them, for TOrvelDynamicLoader::LookUpAll.
    constexpr std::span<const char* const> All() const { return names; }

    // The listed name equal to `name`. Evaluated at compile time: a name missing from the list
    // stops the build.
    consteval const char* Name(std::string_view name) const {
        for (const char* listed : names) {
            if (std::string_view(listed) == name) {
                return listed;
            }
        }
        throw std::invalid_argument("an entry point missing from the binding's list");
    }
};

}  // namespace OrvelPlatform
