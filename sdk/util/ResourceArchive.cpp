// Resource look-up of a module, and the SDK's own resource table over the configuration archive
// that the build packs from resources/ and links in as a byte array.
#include "util/ResourceArchive.h"

#include <algorithm>
#include <array>

namespace OrvelPlatform {

// Defined in the source file generated at build time from resources/.
namespace Generated {
std::span<const std::uint8_t> ConfigFilesArchive();
}

namespace {

constexpr char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool EqualIgnoringAsciiCase(std::string_view left, std::string_view right) {
    return std::ranges::equal(left, right,
                              [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

ResourceArchive::ResourceArchive(std::span<const EmbeddedResource> resources)
    : mResources(resources) {}

const ResourceArchive& ResourceArchive::Sdk() {
    static const std::array<EmbeddedResource, 1> kSdkResources{{
        {"ZIP", "CONFIGFILES", Generated::ConfigFilesArchive()},
    }};
    static const ResourceArchive kSdk(kSdkResources);
    return kSdk;
}

std::optional<std::span<const std::uint8_t>> ResourceArchive::Find(std::string_view type,
                                                                   std::string_view name) const {
    const auto found = std::ranges::find_if(mResources, [&](const EmbeddedResource& resource) {
        return EqualIgnoringAsciiCase(resource.type, type) &&
               EqualIgnoringAsciiCase(resource.name, name);
    });
    if (found == mResources.end()) {
        return std::nullopt;
    }
    return found->bytes;
}

std::optional<std::span<const std::uint8_t>> FindModuleResource(ModuleHandle module,
                                                                std::string_view type,
                                                                std::string_view name) {
    const ResourceArchive& resources = module != nullptr ? *module : ResourceArchive::Sdk();
    return resources.Find(type, name);
}

}  // namespace OrvelPlatform
