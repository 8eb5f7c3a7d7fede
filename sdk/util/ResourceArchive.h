// Stand-in for a module's resource section: byte blocks linked into a module and found by type
// and name without regard to case, as Windows finds resources. The SDK's own module carries the
// configuration archive as type "ZIP", name "CONFIGFILES".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace OrvelPlatform {

// Resource and file names compare as on Windows: ASCII letters without regard to case, every
// other byte exactly, whole strings.
bool EqualIgnoringAsciiCase(std::string_view left, std::string_view right);

// One resource of a module. The views are not owned.
struct EmbeddedResource {
    std::string_view type;
    std::string_view name;
    std::span<const std::uint8_t> bytes;
};

// The resources of one module, read only.
class ResourceArchive {
public:
    // Keeps a view of `resources`: the table and the bytes it names must outlive the archive.
    explicit ResourceArchive(std::span<const EmbeddedResource> resources);

    // The resources linked into the SDK itself. Lives until process exit.
    static const ResourceArchive& Sdk();

    // The bytes of the first resource whose type and name match, or nothing.
    std::optional<std::span<const std::uint8_t>> Find(std::string_view type,
                                                      std::string_view name) const;

private:
    std::span<const EmbeddedResource> mResources;
};

// A module as callers name it: its resources, or null for the SDK's own module.
using ModuleHandle = const ResourceArchive*;

// Looks a resource up in `module` (null: the SDK's own module).
std::optional<std::span<const std::uint8_t>> FindModuleResource(ModuleHandle module,
                                                                std::string_view type,
                                                                std::string_view name);

}  // namespace OrvelPlatform
