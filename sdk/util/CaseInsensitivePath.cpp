// Case-insensitive file look-up: walks the path one component at a time and asks the directory
// only for components that are not found as spelled.
#include "util/CaseInsensitivePath.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "util/ResourceArchive.h"

namespace OrvelPlatform {
namespace {

bool IsRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool Exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The entry of `directory` whose name equals `name` ignoring ASCII case; the smallest such
// name in byte order, so the answer does not depend on the order the directory lists them.
std::optional<std::filesystem::path> FindEntryIgnoringCase(const std::filesystem::path& directory,
                                                           std::string_view name) {
    const std::filesystem::path listed = directory.empty() ? "." : directory;
    std::error_code error;
    std::filesystem::directory_iterator entries(listed, error);
    if (error) {
        return std::nullopt;
    }
    std::optional<std::string> best;
    for (const auto& entry : entries) {
        std::string entryName = entry.path().filename().string();
        if (EqualIgnoringAsciiCase(entryName, name) && (!best || entryName < *best)) {
            best = std::move(entryName);
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return directory / *best;
}

}  // namespace

std::optional<std::filesystem::path> FindFileIgnoringCase(std::string_view path) {
    if (path.empty()) {
        return std::nullopt;
    }
    std::string forward(path);
    std::replace(forward.begin(), forward.end(), '\\', '/');
    if (IsRegularFile(forward)) {
        return std::filesystem::path(forward);
    }

    std::filesystem::path found = forward.front() == '/' ? "/" : "";
    std::size_t start = 0;
    while (start <= forward.size()) {
        const std::size_t end = std::min(forward.find('/', start), forward.size());
        const std::string_view component = std::string_view(forward).substr(start, end - start);
        start = end + 1;
        if (component.empty()) {
            continue;
        }
        std::filesystem::path spelled = found / component;
        if (component == "." || component == ".." || Exists(spelled)) {
            found = std::move(spelled);
            continue;
        }
        const auto entry = FindEntryIgnoringCase(found, component);
        if (!entry) {
            return std::nullopt;
        }
        found = *entry;
    }
    if (!IsRegularFile(found)) {
        return std::nullopt;
    }
    return found;
}

}  // namespace OrvelPlatform
