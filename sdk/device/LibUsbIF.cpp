// The libusb-0.1 binding. The members take the exact types of <usb.h>, so the library's entry
// points are called through the header's own declarations.
#include "device/LibUsbIF.h"

#include <cerrno>

#include "platform/EntryPointList.h"
#include "util/PathString.h"

namespace {

// Loads the library once in the constructor and then forwards each member to the entry point of
// the same name. Apart from usb_init, the members go through Call, which picks between the answer
// for no library, the answer for a missing entry point and the library's own result. The state
// behind that choice, mLoader and mLoaded, is set in the constructor and not changed by the
// members. None of them takes ListLock, so locking around the shared lists is left to the caller.
constexpr int kNotLoaded = 1;
// Negative like libusb-0.1's own error results, so a missing entry point reads as a failed call.
constexpr int kMissing = -ENOSYS;
constexpr const char* kLibraryName = "libusb0.dll";
// Every entry point the binding calls, looked up once the library is loaded; each call names its
// entry point through this list.
constexpr OrvelPlatform::TEntryPointList<18> kEntryPoints{
    {"usb_bulk_read", "usb_bulk_write", "usb_claim_interface", "usb_clear_halt", "usb_close",
     "usb_control_msg", "usb_device", "usb_find_busses", "usb_find_devices", "usb_get_busses",
     "usb_get_descriptor", "usb_get_version", "usb_init", "usb_interrupt_read", "usb_open",
     "usb_release_interface", "usb_reset", "usb_set_configuration"}};

}  // namespace

// Static, so the pointer that usb_get_version hands out stays valid after the binding is gone.
const TLibUsbVersion TLibUsbIF::kLinuxLibraryVersion{{0, 1, 12, 0}, {0, 1, 12, 0}};

TLibUsbIF::TLibUsbIF(const char* directory, bool directoryOnly) {
    const TPathString directoryPath(directory);
    // The loader object exists even when loading fails, so mLoaded, not a null check on mLoader,
    // tells whether the library can be used.
    mLoader = std::make_unique<OrvelUtility::TOrvelDynamicLoader>(TPathString(kLibraryName),
                                                                  &directoryPath, directoryOnly);
    mLoaded = mLoader->Open() == OrvelUtility::TOrvelDynamicLoader::kLoaded;
    if (mLoaded) {
        mLoader->LookUpAll(kEntryPoints.All());
    }
}

// Close pairs only with a successful Open. Handles from usb_open have to be closed before this
// runs, because usb_close is reached through this object.
TLibUsbIF::~TLibUsbIF() {
    if (mLoaded) {
        mLoader->Close();
    }
}

std::mutex& TLibUsbIF::ListLock() {
    // A function-local static gives all bindings the same mutex, created on first use even if
    // threads race to it. It is not recursive: a thread that holds it must not lock it again.
    static std::mutex lock;
    return lock;
}

// Result is deduced from the two fixed answers, so both must have one type. Members returning
// pointers name Result themselves, since nullptr alone would deduce std::nullptr_t. For example,
// usb_close answers 1 without a library, -ENOSYS when the library lacks the entry point, and
// otherwise what the library returns.
template <class Function, class Result, class... Arguments>
Result TLibUsbIF::Call(const char* name, Result notLoaded, Result missing, Arguments... arguments) {
    if (!mLoaded) {
        return notLoaded;
    }
    // The cast is only right if Function matches the real signature, which is why callers take it
    // from the header with decltype where the header declares the function.
    const auto entry = reinterpret_cast<Function>(mLoader->GetFunction(name));
    if (entry == nullptr) {
        return missing;
    }
    return entry(arguments...);
}

// Has its own checks because Call must return a value and the library's usb_init returns none. It
// has to run before the scans below.
void TLibUsbIF::usb_init() {
    if (!mLoaded) {
        return;
    }
    if (const auto entry = reinterpret_cast<decltype(&::usb_init)>(
            mLoader->GetFunction(kEntryPoints.Name("usb_init")))) {
        entry();
    }
}

int TLibUsbIF::usb_find_busses() {
    return Call<decltype(&::usb_find_busses)>(kEntryPoints.Name("usb_find_busses"), kNotLoaded,
                                              kMissing);
}

// Looks for devices on the busses already known, so usb_find_busses goes first; usb_get_busses
// then gives the list to walk.
int TLibUsbIF::usb_find_devices() {
    return Call<decltype(&::usb_find_devices)>(kEntryPoints.Name("usb_find_devices"), kNotLoaded,
                                               kMissing);
}

// The list belongs to the library: callers walk it under ListLock and do not free it.
struct usb_bus* TLibUsbIF::usb_get_busses() {
    return Call<decltype(&::usb_get_busses), struct usb_bus*>(kEntryPoints.Name("usb_get_busses"),
                                                              nullptr, nullptr);
}

// Null can mean no library, no entry point or a failed open; the three look alike to the caller.
usb_dev_handle* TLibUsbIF::usb_open(struct usb_device* device) {
    return Call<decltype(&::usb_open), usb_dev_handle*>(kEntryPoints.Name("usb_open"), nullptr,
                                                        nullptr, device);
}

int TLibUsbIF::usb_close(usb_dev_handle* handle) {
    return Call<decltype(&::usb_close)>(kEntryPoints.Name("usb_close"), kNotLoaded, kMissing,
                                        handle);
}

// The record returned is the library's own, not a copy, so it is read under ListLock like the
// lists.
struct usb_device* TLibUsbIF::usb_device(usb_dev_handle* handle) {
    return Call<decltype(&::usb_device), struct usb_device*>(kEntryPoints.Name("usb_device"),
                                                             nullptr, nullptr, handle);
}

int TLibUsbIF::usb_set_configuration(usb_dev_handle* handle, int configuration) {
    return Call<decltype(&::usb_set_configuration)>(kEntryPoints.Name("usb_set_configuration"),
                                                    kNotLoaded, kMissing, handle, configuration);
}

int TLibUsbIF::usb_claim_interface(usb_dev_handle* handle, int interfaceNumber) {
    return Call<decltype(&::usb_claim_interface)>(kEntryPoints.Name("usb_claim_interface"),
                                                  kNotLoaded, kMissing, handle, interfaceNumber);
}

int TLibUsbIF::usb_release_interface(usb_dev_handle* handle, int interfaceNumber) {
    return Call<decltype(&::usb_release_interface)>(kEntryPoints.Name("usb_release_interface"),
                                                    kNotLoaded, kMissing, handle, interfaceNumber);
}

// The timeout is in milliseconds, and a result of zero or more is the number of bytes moved, which
// can be less than size.
int TLibUsbIF::usb_control_msg(usb_dev_handle* handle, int requestType, int request, int value,
                               int index, char* bytes, int size, int timeout) {
    return Call<decltype(&::usb_control_msg)>(kEntryPoints.Name("usb_control_msg"), kNotLoaded,
                                              kMissing, handle, requestType, request, value, index,
                                              bytes, size, timeout);
}

int TLibUsbIF::usb_bulk_write(usb_dev_handle* handle, int endpoint, const char* bytes, int size,
                              int timeout) {
    return Call<decltype(&::usb_bulk_write)>(kEntryPoints.Name("usb_bulk_write"), kNotLoaded,
                                             kMissing, handle, endpoint, bytes, size, timeout);
}

int TLibUsbIF::usb_bulk_read(usb_dev_handle* handle, int endpoint, char* bytes, int size,
                             int timeout) {
    return Call<decltype(&::usb_bulk_read)>(kEntryPoints.Name("usb_bulk_read"), kNotLoaded,
                                            kMissing, handle, endpoint, bytes, size, timeout);
}

int TLibUsbIF::usb_interrupt_read(usb_dev_handle* handle, int endpoint, char* bytes, int size,
                                  int timeout) {
    return Call<decltype(&::usb_interrupt_read)>(kEntryPoints.Name("usb_interrupt_read"),
                                                 kNotLoaded, kMissing, handle, endpoint, bytes,
                                                 size, timeout);
}

int TLibUsbIF::usb_clear_halt(usb_dev_handle* handle, unsigned int endpoint) {
    return Call<decltype(&::usb_clear_halt)>(kEntryPoints.Name("usb_clear_halt"), kNotLoaded,
                                             kMissing, handle, endpoint);
}

// The device may enumerate anew after a reset, so the handle should not be used for further
// transfers; find the device and open it again.
int TLibUsbIF::usb_reset(usb_dev_handle* handle) {
    return Call<decltype(&::usb_reset)>(kEntryPoints.Name("usb_reset"), kNotLoaded, kMissing,
                                        handle);
}

int TLibUsbIF::usb_get_descriptor(usb_dev_handle* handle, unsigned char type, unsigned char index,
                                  void* buffer, int size) {
    return Call<decltype(&::usb_get_descriptor)>(kEntryPoints.Name("usb_get_descriptor"),
                                                 kNotLoaded, kMissing, handle, type, index, buffer,
                                                 size);
}

const TLibUsbVersion* TLibUsbIF::usb_get_version() {
    using GetVersionFunction = const TLibUsbVersion* (*)();
    return Call<GetVersionFunction, const TLibUsbVersion*>(kEntryPoints.Name("usb_get_version"),
                                                           nullptr, &kLinuxLibraryVersion);
}
