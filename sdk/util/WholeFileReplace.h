// Replacing a file as a whole through a fresh file beside it, so that a reader, or a crash of the
// writer, never meets a torn file; and the clean-up of fresh files left by killed writers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <system_error>

namespace OrvelUtility {

// Writes `bytes` into a fresh file "<file>.fresh-XXXXXX" beside `file` and renames it over `file`.
// The new file keeps the permissions of the file it replaces (0644 when there is none). The fresh
// file is locked (flock) until it is renamed or removed, so that RemoveStaleFreshFiles tells it
// from one a killed writer left; when such a clean-up takes it first, another is tried. `file`'s
// folder must exist. Returns no error, or the error of the step that failed (creating, locking,
// writing, closing or renaming the fresh file), and then `file` is as it was and no fresh file
// is left. Nothing is synced to the disk: the replacement is whole, not durable against a power
// cut.
std::error_code ReplaceWholeFile(const std::filesystem::path& file,
                                 std::span<const std::byte> bytes);

// Removes the fresh files beside `file` that no writer holds: those of writers killed before
// they renamed them. Only names of fresh files go, never another file beside `file`. Errors are
// ignored: a fresh file that cannot be removed waits for the next.
void RemoveStaleFreshFiles(const std::filesystem::path& file);

}  // namespace OrvelUtility
