// Run-time binding of libusb-0.1 ("libusb0.dll", here libusb-0.1.so.4): one member per library
// function, looked up by name at each call. Without the library every member answers a fixed
// value and calls nothing; a member whose entry point the library lacks answers -ENOSYS (null for
// pointers) and calls nothing.
#pragma once

#include <usb.h>

#include <memory>
#include <mutex>

#include "platform/DynamicLoader.h"

// The version record of the libusb-0.1 builds that offer usb_get_version: the library's own
// version and that of its kernel driver.
struct TLibUsbVersion {
    struct Numbers {
        int major;
        int minor;
        int micro;
        int nano;
    };
    Numbers dll;
    Numbers driver;
};

class TLibUsbIF {
public:
    // Loads the library from `directory` (null or empty: none) when it is there, else (unless
    // `directoryOnly`) by name through the system's library search. Never throws for a missing
    // library; ask IsLoaded.
    TLibUsbIF(const char* directory, bool directoryOnly);
    virtual ~TLibUsbIF();
    TLibUsbIF(const TLibUsbIF&) = delete;
    TLibUsbIF& operator=(const TLibUsbIF&) = delete;

    bool IsLoaded() const { return mLoaded; }

    // libusb-0.1 keeps one bus and device list per process and is not thread-safe: every user
    // of the library holds this lock while it rescans or walks the lists, or reads a device
    // record, since a rescan frees the records of devices that left.
    static std::mutex& ListLock();

    // The version the Linux library stands for: it has no usb_get_version.
    static const TLibUsbVersion kLinuxLibraryVersion;

    void usb_init();
    int usb_find_busses();
    int usb_find_devices();
    struct usb_bus* usb_get_busses();
    usb_dev_handle* usb_open(struct usb_device* device);
    int usb_close(usb_dev_handle* handle);
    struct usb_device* usb_device(usb_dev_handle* handle);
    int usb_set_configuration(usb_dev_handle* handle, int configuration);
    int usb_claim_interface(usb_dev_handle* handle, int interfaceNumber);
    int usb_release_interface(usb_dev_handle* handle, int interfaceNumber);
    int usb_control_msg(usb_dev_handle* handle, int requestType, int request, int value, int index,
                        char* bytes, int size, int timeout);
    int usb_bulk_write(usb_dev_handle* handle, int endpoint, const char* bytes, int size,
                       int timeout);
    int usb_bulk_read(usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeout);
    int usb_interrupt_read(usb_dev_handle* handle, int endpoint, char* bytes, int size,
                           int timeout);
    int usb_clear_halt(usb_dev_handle* handle, unsigned int endpoint);
    int usb_reset(usb_dev_handle* handle);
    int usb_get_descriptor(usb_dev_handle* handle, unsigned char type, unsigned char index,
                           void* buffer, int size);
    // The library's version record; kLinuxLibraryVersion when the loaded library has none; null
    // when no library is loaded.
    const TLibUsbVersion* usb_get_version();

private:
    template <class Function, class Result, class... Arguments>
    Result Call(const char* name, Result notLoaded, Result missing, Arguments... arguments);

    std::unique_ptr<OrvelUtility::TOrvelDynamicLoader> mLoader;
    bool mLoaded = false;
};
