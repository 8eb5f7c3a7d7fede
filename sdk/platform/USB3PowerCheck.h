// The USB3 power-management check: every USB3 host controller of PCI vendor 1912, device 0015
// should have its link power management off (DisableSSLinkPM = 1), or cameras on it may lose
// frames or reconnect. Looks in the SDK's registry store, reports to the SDK log (debug records),
// and can write the setting itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/RegistryStore.h"

class TUSB3PowerCheck {
public:
    // `autoDisable`: write the wanted value where a controller has another one. `registry`: the
    // store to look in (the machine's by default).
    explicit TUSB3PowerCheck(
        bool autoDisable, OrvelPlatform::TRegistryStore registry = OrvelPlatform::TRegistryStore());

    // Checks every controller instance; true unless a value could not be read or an automatic
    // write failed. A value that differs with automatic disabling off only logs a warning and
    // still gives true; so does a machine without such controllers.
    bool Check();

private:
    void CheckUSB3PowerSettingsViaRegistry();
    // Checks the instances below one controller's key.
    void CheckDeviceInstanceKeys(const std::string& deviceKeyPath);
    void CheckRegistryKey(const std::string& keyPath, std::string_view valueName,
                          uint32_t wantedValue);
    // The registry's result code (0 read, 2 no such value, others failures); `value` holds what
    // was read on success, `defaultValue` otherwise.
    int32_t ReadRegistryValue(const std::string& keyPath, std::string_view valueName,
                              uint32_t& value, uint32_t defaultValue) const;
    int32_t WriteRegistryValue(const std::string& keyPath, std::string_view valueName,
                               uint32_t value) const;

    const bool mbAutoDisable;
    bool mbSettingsOK = true;
    const OrvelPlatform::TRegistryStore mRegistry;
};
