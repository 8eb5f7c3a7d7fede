// The libusb-1.0 binding. The members take the exact types of <libusb-1.0/libusb.h>. The back end
// needs the port-path functions of libusb 1.0.16, so older libraries count as incompatible.
#include "device/LibUsb10IF.h"

#include <algorithm>
#include <array>
#include <exception>

#include "platform/EntryPointList.h"
#include "platform/LibraryNames.h"
#include "util/Log.h"
#include "util/PathString.h"

namespace {

// Loads libusb-1.0 at run time and forwards calls to it. The constructor opens the library, looks
// up the entry points, checks the version and initialises libusb; a failing step goes through
// Fail, which records the reason and leaves the binding unloaded. The libusb_ members go through
// Call or CallWithoutResult, which fetch the function by name and cast it to the type the libusb
// header declares. Without a loaded library or the function, they give a fixed result or do
// nothing. The destructor ends libusb before it closes the library.
constexpr const char* kLibraryName = "libusb-1.0.dll";
// Applies to the 1.0 series only; IsCompatibleVersion takes a higher minor version whatever its
// micro number.
constexpr uint16_t kLowestMicro = 16;

// Fail appends the library's file name and the error's own text to this prefix.
constexpr const char* kLoaderTextPrefix =
    "TLibUsb10IF::TLibUsb10IF() Error instantiating OrvelUtility::TOrvelDynamicLoader for ";
constexpr const char* kOpenTextPrefix =
    "TLibUsb10IF::TLibUsb10IF() Error Opening OrvelUtility::TOrvelDynamicLoader for ";
constexpr const char* kInitTextPrefix = "TLibUsb10IF::TLibUsb10IF() usb_init() exception: ";
// Complete in itself, so it is passed to Fail with an empty detail.
constexpr const char* kIncompatibleText =
    "TLibUsb10IF::TLibUsb10IF() usb_init() exception: Incompatible libusb version detected.";
// Every entry point the binding calls, looked up once the library is loaded; each call names its
// entry point through this list.
constexpr OrvelPlatform::TEntryPointList<26> kEntryPoints{{"libusb_alloc_transfer",
                                                           "libusb_bulk_transfer",
                                                           "libusb_cancel_transfer",
                                                           "libusb_claim_interface",
                                                           "libusb_close",
                                                           "libusb_control_transfer",
                                                           "libusb_exit",
                                                           "libusb_free_config_descriptor",
                                                           "libusb_free_device_list",
                                                           "libusb_free_transfer",
                                                           "libusb_get_active_config_descriptor",
                                                           "libusb_get_bus_number",
                                                           "libusb_get_device",
                                                           "libusb_get_device_descriptor",
                                                           "libusb_get_device_list",
                                                           "libusb_get_port_number",
                                                           "libusb_get_port_numbers",
                                                           "libusb_get_version",
                                                           "libusb_handle_events_completed",
                                                           "libusb_init",
                                                           "libusb_interrupt_transfer",
                                                           "libusb_open",
                                                           "libusb_release_interface",
                                                           "libusb_reset_device",
                                                           "libusb_set_configuration",
                                                           "libusb_submit_transfer"}};
// The entry points of the transfers a caller can cancel: all or none are used.
constexpr std::array kCancellableTransferEntryPoints{
    kEntryPoints.Name("libusb_alloc_transfer"), kEntryPoints.Name("libusb_submit_transfer"),
    kEntryPoints.Name("libusb_cancel_transfer"), kEntryPoints.Name("libusb_free_transfer"),
    kEntryPoints.Name("libusb_handle_events_completed")};

}  // namespace

// A loader failure does not leave as an exception: it ends in mLoadError, and the object stays
// usable with its members giving their fixed results. The order of the steps matters, since each
// relies on the one before.
TLibUsb10IF::TLibUsb10IF(const char* directory, bool directoryOnly) {
    // Used in the error texts only; the loader gets kLibraryName itself.
    const std::string libraryFile = OrvelPlatform::SharedObjectName(kLibraryName);
    try {
        // Built inside the try, so an exception from the path conversion is reported like one from
        // the loader.
        const TPathString directoryPath(directory);
        mLoader = std::make_unique<OrvelUtility::TOrvelDynamicLoader>(
            TPathString(kLibraryName), &directoryPath, directoryOnly);
    } catch (const std::exception& error) {
        // mLoaded is still false here, so Fail leaves mLoader alone; the pointer is null when the
        // construction threw.
        Fail(kLoaderTextPrefix, libraryFile + ": " + error.what());
        return;
    }
    if (mLoader->Open() != OrvelUtility::TOrvelDynamicLoader::kLoaded) {
        Fail(kOpenTextPrefix, libraryFile + ": " + mLoader->ErrorText());
        return;
    }
    // The members answer only once loaded is set; the checks below already use them.
    mLoaded = true;
    // A name that is not found does not stop the construction. Call and CallWithoutResult test for
    // it at each use, and only libusb_init is required, by InitialiseLibrary.
    mLoader->LookUpAll(kEntryPoints.All());
    // Checked before libusb_init, so a library that is too old is closed again without having been
    // initialised.
    if (!IsCompatibleVersion()) {
        Fail(kIncompatibleText, "");
        return;
    }
    // InitialiseLibrary has already called Fail with the exact reason.
    if (!InitialiseLibrary()) {
        return;
    }
    // Tests only that the functions exist and calls none of them. One missing name turns
    // cancelling off for the whole group, but the library stays loaded and the blocking transfers
    // remain available.
    mCanCancelTransfers = std::ranges::all_of(
        kCancellableTransferEntryPoints,
        [this](const char* name) { return mLoader->GetFunction(name) != nullptr; });
}

TLibUsb10IF::~TLibUsb10IF() {
    // After a failure the library was either never opened or already closed by Fail, and
    // libusb_init did not succeed, so there is nothing to undo.
    if (!mLoaded) {
        return;
    }
    // The null context is the default one that InitialiseLibrary set up. This must come before
    // Close, while the library's code is still mapped.
    CallWithoutResult<decltype(&::libusb_exit)>(kEntryPoints.Name("libusb_exit"),
                                                static_cast<libusb_context*>(nullptr));
    mLoader->Close();
}

// Takes the binding out of use for good, as nothing sets mLoaded again after the constructor.
// Callers build the detail text beforehand, so it can hold the loader's error text from before the
// Close.
void TLibUsb10IF::Fail(const char* text, const std::string& detail) {
    mLoadError = std::string(text) + detail;
    if (OrvelLog::Record record{OrvelLog::Severity::warning, "TLibUsb10IF", __LINE__}) {
        record << mLoadError;
    }
    // mLoaded tells whether Open succeeded: a failure before that has nothing to close. Clearing
    // it afterwards keeps the destructor from closing a second time.
    if (mLoaded) {
        mLoader->Close();
    }
    mLoaded = false;
}

// A library without a version record is taken as it is; one that reports a version must be a
// libusb 1.0 of at least 1.0.16.
bool TLibUsb10IF::IsCompatibleVersion() {
    // Goes through Call, which answers only once mLoaded is set. A library without this function
    // yields null here, just like one that returns no record.
    const libusb_version* const version = libusb_get_version();
    if (version == nullptr) {
        return true;
    }
    // 1.0.15 is refused, 1.0.16 and 1.1.0 pass, and 2.0.0 fails on its major number.
    return version->major == 1 && (version->minor > 0 || version->micro >= kLowestMicro);
}

// Calls the function directly and not through Call, whose fixed result would hide whether the
// function was missing, returned an error or threw. Every path that returns false has called Fail
// first.
bool TLibUsb10IF::InitialiseLibrary() {
    try {
        const auto entry = reinterpret_cast<decltype(&::libusb_init)>(
            mLoader->GetFunction(kEntryPoints.Name("libusb_init")));
        if (entry == nullptr) {
            Fail(kInitTextPrefix, "libusb_init not found");
            return false;
        }
        // A null argument asks for libusb's default context, so other calls must pass a null
        // context as well to work on it.
        const int result = entry(nullptr);
        if (result != LIBUSB_SUCCESS) {
            Fail(kInitTextPrefix, "libusb_init returned " + std::to_string(result));
            return false;
        }
    } catch (const std::exception& error) {
        Fail(kInitTextPrefix, error.what());
        return false;
    } catch (...) {
        // Catches what does not derive from std::exception and so has no text to report.
        Fail(kInitTextPrefix, "unknown exception");
        return false;
    }
    return true;
}

// Function is the pointer type taken from the libusb header. Result is deduced from fixed unless
// the caller names it: those returning pointers must, since a bare nullptr would deduce
// std::nullptr_t, and those returning ssize_t or uint8_t do so to have the fixed value converted
// to that type.
template <class Function, class Result, class... Arguments>
Result TLibUsb10IF::Call(const char* name, Result fixed, Arguments... arguments) {
    if (!mLoaded) {
        return fixed;
    }
    // Holds the fixed value from the start, so a missing function needs no branch of its own.
    Result result = fixed;
    try {
        if (const auto entry = reinterpret_cast<Function>(mLoader->GetFunction(name))) {
            result = entry(arguments...);
        }
    } catch (...) {
        result = fixed;
    }
    return result;
}

// The variant for functions that return void: a caller cannot tell a call that was made from one
// that was skipped.
template <class Function, class... Arguments>
void TLibUsb10IF::CallWithoutResult(const char* name, Arguments... arguments) {
    if (!mLoaded) {
        return;
    }
    try {
        if (const auto entry = reinterpret_cast<Function>(mLoader->GetFunction(name))) {
            entry(arguments...);
        }
    } catch (...) {
        // A throwing library call ends here, as if the entry point were missing.
    }
}

// Null when the library lacks the function, which IsCompatibleVersion accepts.
const libusb_version* TLibUsb10IF::libusb_get_version() {
    return Call<decltype(&::libusb_get_version), const libusb_version*>(
        kEntryPoints.Name("libusb_get_version"), nullptr);
}

// Without the function, *list is not written. TLibUsb10DeviceList therefore starts with a null
// pointer and frees only what it finds set.
ssize_t TLibUsb10IF::libusb_get_device_list(libusb_context* context, libusb_device*** list) {
    return Call<decltype(&::libusb_get_device_list), ssize_t>(
        kEntryPoints.Name("libusb_get_device_list"), kFixedResult, context, list);
}

// A nonzero unreferenceDevices also drops the list's reference on each device, so a device needed
// afterwards must be opened or referenced before this call.
void TLibUsb10IF::libusb_free_device_list(libusb_device** list, int unreferenceDevices) {
    CallWithoutResult<decltype(&::libusb_free_device_list)>(
        kEntryPoints.Name("libusb_free_device_list"), list, unreferenceDevices);
}

// The descriptor is left as it was when the function could not be called, so its fields count only
// after a successful result.
int TLibUsb10IF::libusb_get_device_descriptor(libusb_device* device,
                                              libusb_device_descriptor* descriptor) {
    return Call<decltype(&::libusb_get_device_descriptor)>(
        kEntryPoints.Name("libusb_get_device_descriptor"), kFixedResult, device, descriptor);
}

// On success the caller owns *configuration and gives it back through
// libusb_free_config_descriptor; without the function the pointer is not written.
int TLibUsb10IF::libusb_get_active_config_descriptor(libusb_device* device,
                                                     libusb_config_descriptor** configuration) {
    return Call<decltype(&::libusb_get_active_config_descriptor)>(
        kEntryPoints.Name("libusb_get_active_config_descriptor"), kFixedResult, device,
        configuration);
}

void TLibUsb10IF::libusb_free_config_descriptor(libusb_config_descriptor* configuration) {
    CallWithoutResult<decltype(&::libusb_free_config_descriptor)>(
        kEntryPoints.Name("libusb_free_config_descriptor"), configuration);
}

// An unsigned 8-bit result has no room for negative error codes, so kFixedPortNumber takes the
// place of kFixedResult.
uint8_t TLibUsb10IF::libusb_get_bus_number(libusb_device* device) {
    return Call<decltype(&::libusb_get_bus_number), uint8_t>(
        kEntryPoints.Name("libusb_get_bus_number"), kFixedPortNumber, device);
}

uint8_t TLibUsb10IF::libusb_get_port_number(libusb_device* device) {
    return Call<decltype(&::libusb_get_port_number), uint8_t>(
        kEntryPoints.Name("libusb_get_port_number"), kFixedPortNumber, device);
}

// length is the room in ports; the result is the number of ports written, or negative on an error.
int TLibUsb10IF::libusb_get_port_numbers(libusb_device* device, uint8_t* ports, int length) {
    return Call<decltype(&::libusb_get_port_numbers)>(kEntryPoints.Name("libusb_get_port_numbers"),
                                                      kFixedResult, device, ports, length);
}

// *handle is meaningful only after a successful result, and is then released with libusb_close.
int TLibUsb10IF::libusb_open(libusb_device* device, libusb_device_handle** handle) {
    return Call<decltype(&::libusb_open)>(kEntryPoints.Name("libusb_open"), kFixedResult, device,
                                          handle);
}

void TLibUsb10IF::libusb_close(libusb_device_handle* handle) {
    CallWithoutResult<decltype(&::libusb_close)>(kEntryPoints.Name("libusb_close"), handle);
}

// Adds no reference: the device stays valid through the open handle, so the pointer must not be
// used after libusb_close unless the caller references it.
libusb_device* TLibUsb10IF::libusb_get_device(libusb_device_handle* handle) {
    return Call<decltype(&::libusb_get_device), libusb_device*>(
        kEntryPoints.Name("libusb_get_device"), nullptr, handle);
}

int TLibUsb10IF::libusb_set_configuration(libusb_device_handle* handle, int configuration) {
    return Call<decltype(&::libusb_set_configuration)>(
        kEntryPoints.Name("libusb_set_configuration"), kFixedResult, handle, configuration);
}

// An interface must be claimed before transfers on its endpoints, and released before the handle
// is closed.
int TLibUsb10IF::libusb_claim_interface(libusb_device_handle* handle, int interfaceNumber) {
    return Call<decltype(&::libusb_claim_interface)>(kEntryPoints.Name("libusb_claim_interface"),
                                                     kFixedResult, handle, interfaceNumber);
}

int TLibUsb10IF::libusb_release_interface(libusb_device_handle* handle, int interfaceNumber) {
    return Call<decltype(&::libusb_release_interface)>(
        kEntryPoints.Name("libusb_release_interface"), kFixedResult, handle, interfaceNumber);
}

// A reset can make the device enumerate anew; libusb then reports an error and the handle has to
// be closed and opened again.
int TLibUsb10IF::libusb_reset_device(libusb_device_handle* handle) {
    return Call<decltype(&::libusb_reset_device)>(kEntryPoints.Name("libusb_reset_device"),
                                                  kFixedResult, handle);
}

// The top bit of requestType sets the direction, and so whether data is read or filled. The
// timeout is in milliseconds, 0 meaning no limit.
int TLibUsb10IF::libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType,
                                         uint8_t request, uint16_t value, uint16_t index,
                                         unsigned char* data, uint16_t length,
                                         unsigned int timeout) {
    return Call<decltype(&::libusb_control_transfer)>(kEntryPoints.Name("libusb_control_transfer"),
                                                      kFixedResult, handle, requestType, request,
                                                      value, index, data, length, timeout);
}

// libusb can move part of the data before a timeout, so *transferred matters even with an error
// result. It is not written when the function could not be called, so the caller should set it
// beforehand.
int TLibUsb10IF::libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                      unsigned char* data, int length, int* transferred,
                                      unsigned int timeout) {
    return Call<decltype(&::libusb_bulk_transfer)>(kEntryPoints.Name("libusb_bulk_transfer"),
                                                   kFixedResult, handle, endpoint, data, length,
                                                   transferred, timeout);
}

// Takes the same arguments as the bulk call, and the same care with *transferred.
int TLibUsb10IF::libusb_interrupt_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                           unsigned char* data, int length, int* transferred,
                                           unsigned int timeout) {
    return Call<decltype(&::libusb_interrupt_transfer)>(
        kEntryPoints.Name("libusb_interrupt_transfer"), kFixedResult, handle, endpoint, data,
        length, transferred, timeout);
}

// Null when the function is missing or libusb cannot allocate. isoPackets is 0 for transfers that
// are not isochronous.
libusb_transfer* TLibUsb10IF::libusb_alloc_transfer(int isoPackets) {
    return Call<decltype(&::libusb_alloc_transfer), libusb_transfer*>(
        kEntryPoints.Name("libusb_alloc_transfer"), nullptr, isoPackets);
}

// Must not be called while the transfer is still in flight: its callback has to have run first.
void TLibUsb10IF::libusb_free_transfer(libusb_transfer* transfer) {
    CallWithoutResult<decltype(&::libusb_free_transfer)>(kEntryPoints.Name("libusb_free_transfer"),
                                                         transfer);
}

// Returns before the data has moved, so the transfer and its buffer must stay alive until the
// callback runs. The callback runs while events are being handled.
int TLibUsb10IF::libusb_submit_transfer(libusb_transfer* transfer) {
    return Call<decltype(&::libusb_submit_transfer)>(kEntryPoints.Name("libusb_submit_transfer"),
                                                     kFixedResult, transfer);
}

// Only asks for the cancellation. The transfer ends later, when its callback reports it during
// event handling, so it may not be freed right after this call.
int TLibUsb10IF::libusb_cancel_transfer(libusb_transfer* transfer) {
    return Call<decltype(&::libusb_cancel_transfer)>(kEntryPoints.Name("libusb_cancel_transfer"),
                                                     kFixedResult, transfer);
}

// Callbacks of submitted transfers run inside this call. A callback that sets *completed to
// nonzero lets the waiting thread stop without blocking for a further event.
int TLibUsb10IF::libusb_handle_events_completed(libusb_context* context, int* completed) {
    return Call<decltype(&::libusb_handle_events_completed)>(
        kEntryPoints.Name("libusb_handle_events_completed"), kFixedResult, context, completed);
}
