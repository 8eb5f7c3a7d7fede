// Run-time binding of libusb-1.0 ("libusb-1.0.dll", here libusb-1.0.so.0): one member per library
// function, looked up by name at each call. Construction loads the library, checks its version and
// initialises its default context; destruction ends the context and unloads the library. A member
// answers its fixed value without calling when the library is not bound or lacks the entry point,
// and also when the call throws.
#pragma once

#include <libusb-1.0/libusb.h>

#include <memory>
#include <string>

#include "platform/DynamicLoader.h"

class TLibUsb10IF {
public:
    // libusb-1.0's code for an error of another kind: the fixed answer of the int members.
    static constexpr int kFixedResult = LIBUSB_ERROR_OTHER;
    // The fixed answer of libusb_get_port_number (-99 as an 8-bit value).
    static constexpr uint8_t kFixedPortNumber = 157;

    // Binds the library from `directory` (null or empty: none) when it is there, else (unless
    // `directoryOnly`) by name. Failures are logged and leave the binding unloaded.
    TLibUsb10IF(const char* directory, bool directoryOnly);
    ~TLibUsb10IF();
    TLibUsb10IF(const TLibUsb10IF&) = delete;
    TLibUsb10IF& operator=(const TLibUsb10IF&) = delete;

    bool IsLoaded() const { return mLoaded; }
    // Whether the library offers the asynchronous transfers a caller can cancel (allocate,
    // submit, cancel, free, and the event handling that completes them).
    bool CanCancelTransfers() const { return mCanCancelTransfers; }
    // Why the binding is not loaded; empty when it is.
    const std::string& LoadError() const { return mLoadError; }

    const libusb_version* libusb_get_version();
    ssize_t libusb_get_device_list(libusb_context* context, libusb_device*** list);
    void libusb_free_device_list(libusb_device** list, int unreferenceDevices);
    int libusb_get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor);
    int libusb_get_active_config_descriptor(libusb_device* device,
                                            libusb_config_descriptor** configuration);
    void libusb_free_config_descriptor(libusb_config_descriptor* configuration);
    uint8_t libusb_get_bus_number(libusb_device* device);
    uint8_t libusb_get_port_number(libusb_device* device);
    int libusb_get_port_numbers(libusb_device* device, uint8_t* ports, int length);
    int libusb_open(libusb_device* device, libusb_device_handle** handle);
    void libusb_close(libusb_device_handle* handle);
    libusb_device* libusb_get_device(libusb_device_handle* handle);
    int libusb_set_configuration(libusb_device_handle* handle, int configuration);
    int libusb_claim_interface(libusb_device_handle* handle, int interfaceNumber);
    int libusb_release_interface(libusb_device_handle* handle, int interfaceNumber);
    int libusb_reset_device(libusb_device_handle* handle);
    int libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                                uint16_t value, uint16_t index, unsigned char* data,
                                uint16_t length, unsigned int timeout);
    int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint,
                             unsigned char* data, int length, int* transferred,
                             unsigned int timeout);
    int libusb_interrupt_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                  unsigned char* data, int length, int* transferred,
                                  unsigned int timeout);
    libusb_transfer* libusb_alloc_transfer(int isoPackets);
    void libusb_free_transfer(libusb_transfer* transfer);
    int libusb_submit_transfer(libusb_transfer* transfer);
    int libusb_cancel_transfer(libusb_transfer* transfer);
    int libusb_handle_events_completed(libusb_context* context, int* completed);

private:
    template <class Function, class Result, class... Arguments>
    Result Call(const char* name, Result fixed, Arguments... arguments);
    template <class Function, class... Arguments>
    void CallWithoutResult(const char* name, Arguments... arguments);

    bool IsCompatibleVersion();
    bool InitialiseLibrary();
    void Fail(const char* text, const std::string& detail);

    std::unique_ptr<OrvelUtility::TOrvelDynamicLoader> mLoader;
    bool mLoaded = false;
    bool mCanCancelTransfers = false;
    std::string mLoadError;
};
