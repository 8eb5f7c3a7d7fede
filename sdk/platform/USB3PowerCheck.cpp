// The walk over the USB3 host controllers' registry keys and the check of each instance's
// DisableSSLinkPM value, with the log records that report it.
#include "platform/USB3PowerCheck.h"

#include <cstdarg>
#include <cstdio>
#include <source_location>
#include <string>
#include <vector>

#include "util/Log.h"

namespace {

using OrvelPlatform::RegistryResult::kNotFound;
using OrvelPlatform::RegistryResult::kSuccess;

// Walks the PCI keys of the registry store for one USB3 controller's hardware ID and makes sure
// that each device instance has its link power management setting at the wanted value. Check runs
// the walk from controller keys to their instances, and CheckRegistryKey reads, compares and, when
// allowed, rewrites one value. The outcome gathers in mbSettingsOK, which starts true on each run
// and is only ever lowered during it. Progress and problems go to the debug log.
constexpr const char* kPciEnumerationKey = "SYSTEM\\CurrentControlSet\\Enum\\PCI\\";
// Compared exactly, capitals included, from the first character of the subkey's name.
constexpr std::string_view kControllerKeyPrefix = "VEN_1912&DEV_0015";
// Begins with a separator because it is appended straight to an instance name, while the
// enumeration key above ends with one so that a subkey name can follow it.
constexpr const char* kInstanceParametersKey = "\\Device Parameters";
constexpr std::string_view kPowerManagementValue = "DisableSSLinkPM";
constexpr uint32_t kPowerManagementDisabled = 1;
// Longer subkey names do not fit the registry's name buffer and are skipped.
constexpr std::size_t kMaxSubkeyNameLength = 254;

constexpr const char* kCheckingText = "Checking USB3 power savings via Windows Registry keys\n";
constexpr const char* kUpdatingText = "Updating key %s value name %s to value %lu\n";
constexpr const char* kDisabledText =
    "Information: Automatically disabled USB3 Power Management settings.\n";
constexpr const char* kCouldNotDisableText =
    "Warning: Could not automatically disable USB3 Power Management, this may cause lost frames "
    "or the camera to intermittantly reconnect.  Check device manager to ensure this is correctly "
    "configured.\n";
constexpr const char* kMayBeEnabledText =
    "Warning: USB3 Power Management may be enabled on USB3 Host Controller, this may cause lost "
    "frames or the camera to intermittantly reconnect.  Check device manager to ensure this is "
    "correctly configured.\n";
constexpr const char* kCouldNotReadText =
    "Could not read windows registry key %s\\%s return code %ld\n";

// A debug record of the formatted text without its line breaks, under the caller's name; nothing
// is formatted when the log does not take debug records.
void LogDebug(std::source_location where, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

void LogDebug(std::source_location where, const char* format, ...) {
    if (!OrvelLog::Enabled(OrvelLog::Severity::debug)) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    // Formatting runs twice, first to measure and then to write. The first pass uses up its
    // argument list, so it gets a copy and the original stays fresh for the second.
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    // A negative length signals a formatting error; the record is then written with empty text.
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) {
        // The extra one makes room for the terminating zero, which lands on the string's own
        // terminator. Without it the last character would be cut.
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    }
    va_end(arguments);
    std::erase_if(text, [](char character) { return character == '\n' || character == '\r'; });
    OrvelLog::Record(OrvelLog::Severity::debug, where) << std::string_view(text);
}

bool IsControllerKey(std::string_view name) {
    return name.starts_with(kControllerKeyPrefix);
}

// Returns its own list of names, so a value written during the walk, which replaces the store
// file, does not disturb the loops over it.
std::vector<std::string> FetchableSubkeys(const OrvelPlatform::TRegistryStore& registry,
                                          const std::string& keyPath) {
    std::vector<std::string> names = registry.SubkeyNames(keyPath);
    std::erase_if(names,
                  [](const std::string& name) { return name.size() > kMaxSubkeyNameLength; });
    return names;
}

}  // namespace

TUSB3PowerCheck::TUSB3PowerCheck(bool autoDisable, OrvelPlatform::TRegistryStore registry)
    : mbAutoDisable(autoDisable), mRegistry(std::move(registry)) {}

bool TUSB3PowerCheck::Check() {
    CheckUSB3PowerSettingsViaRegistry();
    return mbSettingsOK;
}

void TUSB3PowerCheck::CheckUSB3PowerSettingsViaRegistry() {
    LogDebug(std::source_location::current(), "%s", kCheckingText);
    // Reset here so that a repeated Check does not inherit an earlier failure. With no matching
    // controller the result stays true.
    mbSettingsOK = true;
    for (const std::string& name : FetchableSubkeys(mRegistry, kPciEnumerationKey)) {
        if (IsControllerKey(name)) {
            CheckDeviceInstanceKeys(kPciEnumerationKey + name);
        }
    }
}

void TUSB3PowerCheck::CheckDeviceInstanceKeys(const std::string& deviceKeyPath) {
    for (const std::string& instance : FetchableSubkeys(mRegistry, deviceKeyPath)) {
        // The path comes out as the PCI key, the controller key, the instance and "Device
        // Parameters", joined by backslashes. A failure at one instance does not stop the others
        // from being checked.
        CheckRegistryKey(deviceKeyPath + "\\" + instance + kInstanceParametersKey,
                         kPowerManagementValue, kPowerManagementDisabled);
    }
}

void TUSB3PowerCheck::CheckRegistryKey(const std::string& keyPath, std::string_view valueName,
                                       uint32_t wantedValue) {
    // A string_view need not end in a zero, which the %s in the log formats relies on, hence the
    // copy.
    const std::string name(valueName);
    LogDebug(std::source_location::current(), kUpdatingText, keyPath.c_str(), name.c_str(),
             static_cast<unsigned long>(wantedValue));
    uint32_t value = 0;
    const int32_t result = ReadRegistryValue(keyPath, valueName, value, wantedValue);
    // A missing key or value is accepted as it stands: nothing is written and the result is not
    // lowered.
    if (result == kNotFound || (result == kSuccess && value == wantedValue)) {
        return;
    }
    // Reached, for example, when the stored value is longer than four bytes or the store cannot be
    // read. The value is then unknown, so no write is tried.
    if (result != kSuccess) {
        LogDebug(std::source_location::current(), kCouldNotReadText, keyPath.c_str(), name.c_str(),
                 static_cast<long>(result));
        mbSettingsOK = false;
        return;
    }
    if (!mbAutoDisable) {
        LogDebug(std::source_location::current(), "%s", kMayBeEnabledText);
        return;
    }
    // A successful write leaves the result as it was, since the setting now holds the wanted
    // value; only a failed write lowers it.
    if (WriteRegistryValue(keyPath, valueName, wantedValue) == kSuccess) {
        LogDebug(std::source_location::current(), "%s", kDisabledText);
        return;
    }
    LogDebug(std::source_location::current(), "%s", kCouldNotDisableText);
    mbSettingsOK = false;
}

int32_t TUSB3PowerCheck::ReadRegistryValue(const std::string& keyPath, std::string_view valueName,
                                           uint32_t& value, uint32_t defaultValue) const {
    // ReadDword leaves `value` untouched when it fails, so the default set here survives. The
    // caller must still look at the returned code to tell a default from a stored value.
    value = defaultValue;
    return mRegistry.ReadDword(keyPath, valueName, value);
}

int32_t TUSB3PowerCheck::WriteRegistryValue(const std::string& keyPath, std::string_view valueName,
                                            uint32_t value) const {
    return mRegistry.WriteDword(keyPath, valueName, value);
}
