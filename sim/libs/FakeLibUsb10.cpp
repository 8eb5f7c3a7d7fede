// Fake libusb-1.0 ("libusb-1.0.so.0") over the simulated USB bus: the synchronous API as
// <libusb-1.0/libusb.h> declares it, and of the asynchronous API the bulk and interrupt transfers
// (allocate, submit, cancel, free, and event handling that runs their callbacks), with
// reference-counted devices that keep their descriptors after the device left the bus, device
// lists and configuration descriptors that must be freed, and the library's error codes. Misuse
// that would crash the real library (null or closed handles, closing under a running transfer,
// using the default context before libusb_init) is reported to the test monitor instead. Entry
// points can be made to throw for the binding's tests.
#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sim/libs/SimulatedMachine.h"
#include "sim/usb/FakeLibraryMonitor.h"
#include "util/UntilProcessEnd.h"

using OrvelSim::FakeLibraryMonitor;
using OrvelSim::IUsbBus;
namespace SimulatedMachine = OrvelSim::SimulatedMachine;
using OrvelSim::UsbDeviceDescription;

// Holds no state: a context is known by its address alone, which libusb_init puts in `contexts`
// and libusb_exit looks up there.
struct libusb_context {
    int unused = 0;
};

// One object per attachment id, shared by the device lists and handles that refer to it. The
// description is copied when a list first meets the id, and the getters answer from that copy
// without asking the bus.
struct libusb_device {
    UsbDeviceDescription description;
    // Starts at 1 for the list entry that caused the object to be made. Later list entries,
    // libusb_ref_device and each opened handle add one, and Unreference deletes the object when
    // the count reaches 0.
    std::atomic<int> references{1};
};

struct libusb_device_handle {
    libusb_device* device = nullptr;
    // Number drawn from `nextOwner` when the handle is opened. It goes to the bus with each claim
    // and release, so that two handles on the same device count as different owners.
    uint64_t owner = 0;
    // Counts synchronous and asynchronous transfers while they are on the bus; libusb_close reads
    // it to report a close under a running transfer. Atomic because transfers on several threads
    // change it without the library lock.
    std::atomic<int> transfersInFlight{0};
    // Interfaces the bus granted to this handle. libusb_close gives back whatever is still listed,
    // and libusb_release_interface refuses a number that is not.
    std::set<int> claimedInterfaces;
};

namespace {

// The memory behind one configuration descriptor given to the caller. The descriptors point at
// each other inside the block (configuration, interface, setting, endpoint array), so it must not
// be copied or moved once linked; it lives behind a unique_ptr and is freed as a whole.
struct ConfigurationBlock {
    libusb_config_descriptor configuration{};
    libusb_interface interface {};
    libusb_interface_descriptor setting{};
    std::vector<libusb_endpoint_descriptor> endpoints;
};

// The library's own part of a transfer of the asynchronous API. A submitted transfer runs on a
// thread of its own, as on a host the controller works while the caller goes on; its completion
// waits for a thread that handles events to run its callback there.
struct AsyncTransfer {
    // RunTransfer reads this without a lock. That works because it is set before the worker starts
    // and reset only after the worker was joined.
    std::shared_ptr<libusb_device_handle> handle;  // while submitted
    // Guarded by the library mutex. Stays true until Complete takes the transfer up, not just
    // until the bus is done, so a transfer whose callback is still waiting to run can be neither
    // submitted again nor freed.
    bool submitted = false;
    // Set by the cancelling thread while the worker's bus call holds a reference to it, hence
    // atomic.
    std::atomic<bool> cancelled{false};
    // Byte count, or a negative errno. Written under the events lock before the completion is
    // queued, and read by Complete under the same lock.
    int busResult = 0;
    std::thread worker;

    ~AsyncTransfer() {
        // Destroying a std::thread that is still joinable ends the process through std::terminate,
        // so the worker is waited for first.
        if (worker.joinable()) {
            worker.join();
        }
    }
};

// Two locks split this state: `mutex` covers the tables, the counters and the `submitted` flags,
// `eventsMutex` covers `completions` and the bus results. Where both are held, `eventsMutex` is
// taken first (Complete locks `mutex` inside an event round). Code holding `mutex` must therefore
// not take `eventsMutex`, or the two could deadlock.
struct LibraryState {
    std::mutex mutex;
    std::map<libusb_transfer*, std::unique_ptr<AsyncTransfer>> transfers;  // allocated ones
    // The event handling: completions not yet handled, and the callbacks run under it.
    std::mutex eventsMutex;
    // Signalled when a completion is queued and again at the end of an event round, because the
    // waiters in libusb_handle_events_completed watch both the queue and their own `completed`
    // flag.
    std::condition_variable eventsChanged;
    std::deque<libusb_transfer*> completions;
    // Number of libusb_init(nullptr) calls not yet matched by libusb_exit(nullptr); the default
    // context is usable while it is above 0.
    int defaultContextUsers = 0;
    std::set<libusb_context*> contexts;
    // Plain pointers that hold no reference themselves. Unreference removes the entry under the
    // lock before deleting the object, so a lookup cannot find a deleted device.
    std::map<uint64_t, libusb_device*> devices;  // live device objects by attachment id
    // Shared ownership lets a call that already looked its handle up keep the object while another
    // thread closes it.
    std::map<libusb_device_handle*, std::shared_ptr<libusb_device_handle>> handles;
    std::map<const libusb_config_descriptor*, std::unique_ptr<ConfigurationBlock>> configurations;
    // Starts at 1, so the 0 a handle is built with is never given out as an owner.
    uint64_t nextOwner = 1;
};

// Kept as a C library keeps its own state: made at the first use, there for the SDK's
// process-end handler, which still closes devices through the library, and freed when the
// library is unloaded.
LibraryState& State() {
    static OrvelUtility::TUntilProcessEnd<LibraryState> state;
    return state.Get();
}

// Major, minor, micro and nano number, release candidate suffix, then the describe text. It has
// static storage because libusb_get_version hands out its address.
constexpr libusb_version kVersion{1, 0, 26, 0, "", "simulated"};

// Counts the call and throws when the test made this entry point throw.
void Enter(const char* entryPoint) {
    FakeLibraryMonitor::CountCall(entryPoint);
    if (FakeLibraryMonitor::IsThrowing(entryPoint)) {
        throw std::runtime_error(std::string(entryPoint) + " throws");
    }
}

// Turns a negative errno from the bus into a library error: -EPIPE is negated to EPIPE and gives
// LIBUSB_ERROR_PIPE. Callers must test for a negative result first, since 0 or a byte count would
// be treated as an errno as well.
int ErrorOf(int negativeErrno) {
    switch (-negativeErrno) {
        case EIO:
            return LIBUSB_ERROR_IO;
        case EINVAL:
            return LIBUSB_ERROR_INVALID_PARAM;
        case EACCES:
        case EPERM:
            return LIBUSB_ERROR_ACCESS;
        case ENODEV:
        case ESHUTDOWN:
            return LIBUSB_ERROR_NO_DEVICE;
        case ENOENT:
            return LIBUSB_ERROR_NOT_FOUND;
        case EBUSY:
            return LIBUSB_ERROR_BUSY;
        case ETIMEDOUT:
            return LIBUSB_ERROR_TIMEOUT;
        case EOVERFLOW:
            return LIBUSB_ERROR_OVERFLOW;
        case EPIPE:
            return LIBUSB_ERROR_PIPE;
        case EINTR:
            return LIBUSB_ERROR_INTERRUPTED;
        case ENOMEM:
            return LIBUSB_ERROR_NO_MEM;
        case ENOSYS:
            return LIBUSB_ERROR_NOT_SUPPORTED;
        default:
            return LIBUSB_ERROR_OTHER;
    }
}

// Checks either kind of context, despite the name: null needs at least one outstanding
// libusb_init(nullptr), another pointer must be in `contexts`. An unknown pointer is only
// compared, never dereferenced. On false, the callers return LIBUSB_ERROR_INVALID_PARAM.
bool DefaultContextReady(libusb_context* context, const char* entryPoint) {
    LibraryState& state = State();
    std::lock_guard lock(state.mutex);
    const bool ready =
        context == nullptr ? state.defaultContextUsers > 0 : state.contexts.contains(context);
    if (!ready) {
        FakeLibraryMonitor::ReportMisuse(std::string(entryPoint) +
                                         ": context used before libusb_init");
    }
    return ready;
}

// Finds the handle by its address without dereferencing it, so a pointer that was already closed
// can be reported as stale instead of being read. The caller must keep the returned shared_ptr for
// as long as it uses the handle. The library mutex is taken here, so it must not be held already.
std::shared_ptr<libusb_device_handle> CheckedHandle(libusb_device_handle* handle,
                                                    const char* entryPoint) {
    if (handle == nullptr) {
        FakeLibraryMonitor::ReportMisuse(std::string(entryPoint) + ": null handle");
        return nullptr;
    }
    LibraryState& state = State();
    std::lock_guard lock(state.mutex);
    const auto found = state.handles.find(handle);
    if (found == state.handles.end()) {
        FakeLibraryMonitor::ReportMisuse(std::string(entryPoint) + ": stale handle");
        return nullptr;
    }
    return found->second;
}

// Tests for null only; the caller must hold a reference that keeps the device alive.
bool CheckedDevice(libusb_device* device, const char* entryPoint) {
    if (device == nullptr) {
        FakeLibraryMonitor::ReportMisuse(std::string(entryPoint) + ": null device");
        return false;
    }
    return true;
}

// Counts a transfer for exactly the scope it runs in, so early returns and exceptions lower the
// count too. Copying is deleted because a copy would lower it twice.
class TransferInFlight {
public:
    explicit TransferInFlight(libusb_device_handle& handle) : mHandle(handle) {
        ++mHandle.transfersInFlight;
    }
    ~TransferInFlight() { --mHandle.transfersInFlight; }
    TransferInFlight(const TransferInFlight&) = delete;
    TransferInFlight& operator=(const TransferInFlight&) = delete;

private:
    libusb_device_handle& mHandle;
};

// Drops one reference and deletes the device with the last. Example: a list creates it (1),
// libusb_open adds one (2), freeing the list with its references leaves 1, and libusb_close brings
// it to 0. It locks the library mutex, which is not recursive, so callers must have released it.
void Unreference(libusb_device* device) {
    LibraryState& state = State();
    std::lock_guard lock(state.mutex);
    // Counting down and erasing happen under one lock. Otherwise libusb_get_device_list could find
    // the entry after the count reached 0 and hand out a device about to be deleted.
    if (--device->references > 0) {
        return;
    }
    state.devices.erase(device->description.id);
    delete device;
}

// Shared body of the synchronous bulk and interrupt calls. It blocks in the bus call without
// holding the library mutex, so other threads can go on using the library meanwhile.
int Transfer(libusb_device_handle* dev_handle, const char* entryPoint, unsigned char endpoint,
             unsigned char* data, int length, int* actual_length, unsigned int timeout,
             bool interrupt) {
    Enter(entryPoint);
    // Cleared before the checks, so that an error return leaves 0 and not the caller's old value.
    // The pointer may be null.
    if (actual_length != nullptr) {
        *actual_length = 0;
    }
    const auto handle = CheckedHandle(dev_handle, entryPoint);
    if (!handle) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // A null buffer is accepted for a transfer of length 0. Refusing negative lengths here also
    // keeps the cast to uint32_t below from producing a huge length.
    if (length < 0 || (data == nullptr && length > 0)) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    const auto bus = SimulatedMachine::UsbBus();
    if (!bus) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    const TransferInFlight inFlight(*handle);
    // A result of 0 or more is the number of bytes moved and goes out through `actual_length`,
    // while the function itself returns 0: a result of 12 becomes length 12 with return value 0.
    const int result = bus->Transfer(handle->device->description.id, endpoint, data,
                                     static_cast<uint32_t>(length), timeout, interrupt);
    if (result < 0) {
        return ErrorOf(result);
    }
    if (actual_length != nullptr) {
        *actual_length = result;
    }
    return 0;
}

// The caller must hold the library mutex. Returns null for a transfer that libusb_alloc_transfer
// did not make or that was freed; the pointer is only compared.
AsyncTransfer* AsyncPartLocked(LibraryState& state, libusb_transfer* transfer) {
    const auto found = state.transfers.find(transfer);
    return found == state.transfers.end() ? nullptr : found->second.get();
}

// Status for the callback. Bytes moved win over a cancel request: a result of 64 with `cancelled`
// set is still LIBUSB_TRANSFER_COMPLETED. -ENOENT means cancelled only if a cancel was asked for,
// and an error otherwise.
libusb_transfer_status StatusOf(int busResult, bool cancelled) {
    if (busResult >= 0) {
        return LIBUSB_TRANSFER_COMPLETED;
    }
    switch (-busResult) {
        case ENOENT:
            return cancelled ? LIBUSB_TRANSFER_CANCELLED : LIBUSB_TRANSFER_ERROR;
        case ETIMEDOUT:
            return LIBUSB_TRANSFER_TIMED_OUT;
        case EPIPE:
            return LIBUSB_TRANSFER_STALL;
        case ENODEV:
        case ESHUTDOWN:
            return LIBUSB_TRANSFER_NO_DEVICE;
        case EOVERFLOW:
            return LIBUSB_TRANSFER_OVERFLOW;
        default:
            return LIBUSB_TRANSFER_ERROR;
    }
}

// The transfer on the bus, then its completion queued for the event handling.
void RunTransfer(libusb_transfer* transfer, AsyncTransfer* async) {
    const auto bus = SimulatedMachine::UsbBus();
    // Stands when there is no bus, so the transfer still completes and its callback gets
    // LIBUSB_TRANSFER_NO_DEVICE.
    int result = -ENODEV;
    if (bus) {
        // Ends with this block, before the completion is queued. A callback that closes the handle
        // therefore does not find its own transfer still counted as running.
        const TransferInFlight inFlight(*async->handle);
        result = bus->CancellableTransfer(
            async->handle->device->description.id, transfer->endpoint, transfer->buffer,
            static_cast<uint32_t>(transfer->length), transfer->timeout,
            transfer->type == LIBUSB_TRANSFER_TYPE_INTERRUPT, async->cancelled);
    }
    LibraryState& state = State();
    {
        std::lock_guard events(state.eventsMutex);
        async->busResult = result;
        // From here on an event thread may take the transfer up, so the result has to be stored
        // first, under the same lock. Neither `transfer` nor `async` is touched after this block.
        state.completions.push_back(transfer);
    }
    state.eventsChanged.notify_all();
}

// Under the events lock: the transfer's outcome, then its callback, as libusb runs it in the
// thread that handles events.
void Complete(LibraryState& state, libusb_transfer* transfer) {
    AsyncTransfer* async = nullptr;
    {
        std::lock_guard lock(state.mutex);
        async = AsyncPartLocked(state, transfer);
        if (async == nullptr) {
            return;
        }
        // Waits only briefly: the worker queued this completion as its last real step and needs
        // neither of the locks held here to finish.
        async->worker.join();
        // Cleared before the callback runs, so that the callback can submit the same transfer
        // again or free it.
        async->submitted = false;
        async->handle.reset();
    }
    transfer->status = StatusOf(async->busResult, async->cancelled.load());
    // A negative result gives length 0: -ETIMEDOUT is reported as LIBUSB_TRANSFER_TIMED_OUT with
    // no bytes.
    transfer->actual_length = async->busResult > 0 ? async->busResult : 0;
    // Read before the callback, which may free the transfer itself. Afterwards the transfer is
    // touched only when this flag asked for it to be freed here, so a callback must not free a
    // transfer that carries the flag.
    const bool freeTransfer = (transfer->flags & LIBUSB_TRANSFER_FREE_TRANSFER) != 0;
    if (transfer->callback != nullptr) {
        transfer->callback(transfer);
    }
    if (freeTransfer) {
        libusb_free_transfer(transfer);
    }
}

}  // namespace

extern "C" {

int libusb_init(libusb_context** ctx) {
    Enter("libusb_init");
    LibraryState& state = State();
    std::lock_guard lock(state.mutex);
    // The default context is counted, not created: two calls with null need two
    // libusb_exit(nullptr) before it counts as closed. Any other call makes a new context that the
    // caller must pass to libusb_exit.
    if (ctx == nullptr) {
        ++state.defaultContextUsers;
        return 0;
    }
    *ctx = new libusb_context;
    state.contexts.insert(*ctx);
    return 0;
}

void libusb_exit(libusb_context* ctx) {
    Enter("libusb_exit");
    LibraryState& state = State();
    std::lock_guard lock(state.mutex);
    if (ctx == nullptr) {
        if (state.defaultContextUsers == 0) {
            FakeLibraryMonitor::ReportMisuse("libusb_exit: default context not initialised");
            return;
        }
        --state.defaultContextUsers;
        return;
    }
    // Erasing first tells whether the pointer is a live context. An unknown or already closed one
    // is reported and not deleted.
    if (state.contexts.erase(ctx) == 0) {
        FakeLibraryMonitor::ReportMisuse("libusb_exit: unknown context");
        return;
    }
    delete ctx;
}

void libusb_set_debug(libusb_context* /*ctx*/, int /*level*/) {}

int libusb_set_option(libusb_context* /*ctx*/, enum libusb_option /*option*/, ...) {
    return LIBUSB_SUCCESS;
}

const struct libusb_version* libusb_get_version(void) {
    Enter("libusb_get_version");
    return &kVersion;
}

// Answers no for each capability, so a caller that asks first takes its path without it.
int libusb_has_capability(uint32_t /*capability*/) {
    return 0;
}

const char* libusb_error_name(int errcode) {
    switch (errcode) {
        case LIBUSB_SUCCESS:
            return "LIBUSB_SUCCESS";
        case LIBUSB_ERROR_IO:
            return "LIBUSB_ERROR_IO";
        case LIBUSB_ERROR_INVALID_PARAM:
            return "LIBUSB_ERROR_INVALID_PARAM";
        case LIBUSB_ERROR_ACCESS:
            return "LIBUSB_ERROR_ACCESS";
        case LIBUSB_ERROR_NO_DEVICE:
            return "LIBUSB_ERROR_NO_DEVICE";
        case LIBUSB_ERROR_NOT_FOUND:
            return "LIBUSB_ERROR_NOT_FOUND";
        case LIBUSB_ERROR_BUSY:
            return "LIBUSB_ERROR_BUSY";
        case LIBUSB_ERROR_TIMEOUT:
            return "LIBUSB_ERROR_TIMEOUT";
        case LIBUSB_ERROR_OVERFLOW:
            return "LIBUSB_ERROR_OVERFLOW";
        case LIBUSB_ERROR_PIPE:
            return "LIBUSB_ERROR_PIPE";
        case LIBUSB_ERROR_INTERRUPTED:
            return "LIBUSB_ERROR_INTERRUPTED";
        case LIBUSB_ERROR_NO_MEM:
            return "LIBUSB_ERROR_NO_MEM";
        case LIBUSB_ERROR_NOT_SUPPORTED:
            return "LIBUSB_ERROR_NOT_SUPPORTED";
        case LIBUSB_ERROR_OTHER:
            return "LIBUSB_ERROR_OTHER";
        default:
            return "**UNKNOWN**";
    }
}

// Gives the constant's name, the same text as libusb_error_name, and not a sentence.
const char* libusb_strerror(int errcode) {
    return libusb_error_name(errcode);
}

// Returns the number of devices and a null-terminated array in which each entry carries one
// reference. The caller frees the array with libusb_free_device_list. No devices, or no bus, gives
// 0 and an array with just the terminator.
ssize_t libusb_get_device_list(libusb_context* ctx, libusb_device*** list) {
    Enter("libusb_get_device_list");
    if (list == nullptr || !DefaultContextReady(ctx, "libusb_get_device_list")) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    const auto bus = SimulatedMachine::UsbBus();
    const std::vector<UsbDeviceDescription> present =
        bus ? bus->Devices() : std::vector<UsbDeviceDescription>{};
    // One zeroed slot more than there are devices serves as the terminator: 2 devices take 3
    // slots, the last one null. libusb_free_device_list releases the array with std::free, so it
    // has to come from the C allocator.
    auto* const entries =
        static_cast<libusb_device**>(std::calloc(present.size() + 1, sizeof(libusb_device*)));
    if (entries == nullptr) {
        return LIBUSB_ERROR_NO_MEM;
    }
    LibraryState& state = State();
    std::lock_guard lock(state.mutex);
    for (size_t i = 0; i < present.size(); ++i) {
        // operator[] adds a null pointer for an id not seen before, and the reference lets the new
        // object be stored straight into the map. A known id reuses its object, so lists taken one
        // after another return equal pointers for the same attachment.
        libusb_device*& device = state.devices[present[i].id];
        if (device == nullptr) {
            device = new libusb_device;
            device->description = present[i];
        } else {
            ++device->references;
        }
        entries[i] = device;
    }
    *list = entries;
    return static_cast<ssize_t>(present.size());
}

void libusb_free_device_list(libusb_device** list, int unref_devices) {
    Enter("libusb_free_device_list");
    if (list == nullptr) {
        return;
    }
    // With 0 the caller keeps the references and must drop each with libusb_unref_device; only the
    // array is freed.
    if (unref_devices != 0) {
        for (libusb_device** entry = list; *entry != nullptr; ++entry) {
            Unreference(*entry);
        }
    }
    std::free(list);
}

libusb_device* libusb_ref_device(libusb_device* dev) {
    Enter("libusb_ref_device");
    if (CheckedDevice(dev, "libusb_ref_device")) {
        ++dev->references;
    }
    return dev;
}

void libusb_unref_device(libusb_device* dev) {
    Enter("libusb_unref_device");
    if (dev != nullptr) {
        Unreference(dev);
    }
}

int libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc) {
    Enter("libusb_get_device_descriptor");
    if (!CheckedDevice(dev, "libusb_get_device_descriptor") || desc == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    const UsbDeviceDescription& d = dev->description;
    *desc = libusb_device_descriptor{};
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->bcdUSB = d.bcdUsb;
    desc->bDeviceClass = LIBUSB_CLASS_VENDOR_SPEC;
    desc->bDeviceSubClass = 0xFF;
    desc->bDeviceProtocol = 0xFF;
    desc->bMaxPacketSize0 = 64;
    desc->idVendor = d.vendorId;
    desc->idProduct = d.productId;
    desc->bcdDevice = d.bcdDevice;
    desc->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

// Builds the descriptor from the device's stored description, so it needs no bus. There is a
// single configuration, index 0. Each call makes a new block, which the caller must give back with
// libusb_free_config_descriptor.
int libusb_get_config_descriptor(libusb_device* dev, uint8_t config_index,
                                 struct libusb_config_descriptor** config) {
    Enter("libusb_get_config_descriptor");
    if (!CheckedDevice(dev, "libusb_get_config_descriptor") || config == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    if (config_index != 0) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    const UsbDeviceDescription& d = dev->description;
    auto block = std::make_unique<ConfigurationBlock>();
    for (const auto& endpoint : d.endpoints) {
        libusb_endpoint_descriptor record{};
        record.bLength = LIBUSB_DT_ENDPOINT_SIZE;
        record.bDescriptorType = LIBUSB_DT_ENDPOINT;
        record.bEndpointAddress = endpoint.address;
        record.bmAttributes = endpoint.attributes;
        record.wMaxPacketSize = endpoint.maxPacketSize;
        record.bInterval = endpoint.interval;
        block->endpoints.push_back(record);
    }
    block->setting.bLength = LIBUSB_DT_INTERFACE_SIZE;
    block->setting.bDescriptorType = LIBUSB_DT_INTERFACE;
    block->setting.bInterfaceNumber = d.interfaceNumber;
    block->setting.bNumEndpoints = static_cast<uint8_t>(block->endpoints.size());
    block->setting.bInterfaceClass = LIBUSB_CLASS_VENDOR_SPEC;
    // Taken only after the loop above filled the vector, since growing it would move the records
    // and leave this pointer dangling.
    block->setting.endpoint = block->endpoints.empty() ? nullptr : block->endpoints.data();
    block->interface.altsetting = &block->setting;
    block->interface.num_altsetting = 1;
    block->configuration.bLength = LIBUSB_DT_CONFIG_SIZE;
    block->configuration.bDescriptorType = LIBUSB_DT_CONFIG;
    // Length of the configuration with everything that follows it: 9 bytes for the configuration,
    // 9 for the interface and 7 per endpoint, so 32 for two endpoints.
    block->configuration.wTotalLength =
        static_cast<uint16_t>(LIBUSB_DT_CONFIG_SIZE + LIBUSB_DT_INTERFACE_SIZE +
                              LIBUSB_DT_ENDPOINT_SIZE * block->endpoints.size());
    block->configuration.bNumInterfaces = 1;
    block->configuration.bConfigurationValue = d.configurationValue;
    block->configuration.interface = &block->interface;
    *config = &block->configuration;
    LibraryState& state = State();
    std::lock_guard lock(state.mutex);
    // Moving the unique_ptr leaves the block where it is, so `*config` stays valid. That address
    // is also the key by which libusb_free_config_descriptor finds the block.
    state.configurations.emplace(*config, std::move(block));
    return LIBUSB_SUCCESS;
}

int libusb_get_active_config_descriptor(libusb_device* dev,
                                        struct libusb_config_descriptor** config) {
    Enter("libusb_get_active_config_descriptor");
    if (!CheckedDevice(dev, "libusb_get_active_config_descriptor")) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    const auto bus = SimulatedMachine::UsbBus();
    // The active configuration is asked of a present device, so this fails once the device left
    // the bus, while libusb_get_config_descriptor still answers. A null `config` is refused by
    // that function, called below.
    if (!bus || !bus->IsAttached(dev->description.id)) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    return libusb_get_config_descriptor(dev, 0, config);
}

void libusb_free_config_descriptor(struct libusb_config_descriptor* config) {
    Enter("libusb_free_config_descriptor");
    if (config == nullptr) {
        return;
    }
    LibraryState& state = State();
    std::lock_guard lock(state.mutex);
    // Erasing the entry frees the whole block, including the interface and endpoint records the
    // caller reached through it.
    if (state.configurations.erase(config) == 0) {
        FakeLibraryMonitor::ReportMisuse("libusb_free_config_descriptor: unknown descriptor");
    }
}

uint8_t libusb_get_bus_number(libusb_device* dev) {
    Enter("libusb_get_bus_number");
    return CheckedDevice(dev, "libusb_get_bus_number") ? dev->description.busNumber : 0;
}

uint8_t libusb_get_port_number(libusb_device* dev) {
    Enter("libusb_get_port_number");
    if (!CheckedDevice(dev, "libusb_get_port_number") || dev->description.portPath.empty()) {
        return 0;
    }
    // The last element of the path is the port the device itself is plugged into: path 1, 4, 2
    // gives 2. An empty path gives 0.
    return dev->description.portPath.back();
}

int libusb_get_port_numbers(libusb_device* dev, uint8_t* port_numbers, int port_numbers_len) {
    Enter("libusb_get_port_numbers");
    if (!CheckedDevice(dev, "libusb_get_port_numbers") || port_numbers == nullptr ||
        port_numbers_len <= 0) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    const std::vector<uint8_t>& path = dev->description.portPath;
    // Nothing is copied when the path does not fit: 3 ports with room for 2 give
    // LIBUSB_ERROR_OVERFLOW and leave the buffer as it was.
    if (static_cast<int>(path.size()) > port_numbers_len) {
        return LIBUSB_ERROR_OVERFLOW;
    }
    std::ranges::copy(path, port_numbers);
    return static_cast<int>(path.size());
}

uint8_t libusb_get_device_address(libusb_device* dev) {
    Enter("libusb_get_device_address");
    return CheckedDevice(dev, "libusb_get_device_address") ? dev->description.address : 0;
}

int libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) {
    Enter("libusb_open");
    if (!CheckedDevice(dev, "libusb_open") || dev_handle == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    const auto bus = SimulatedMachine::UsbBus();
    // The bus decides first, so a refused open creates no handle and takes no device reference.
    const int opened = bus ? bus->Open(dev->description.id) : -ENODEV;
    if (opened < 0) {
        return ErrorOf(opened);
    }
    auto handle = std::make_shared<libusb_device_handle>();
    // The handle's own reference keeps the device alive after the caller frees the list it came
    // from; libusb_close drops it.
    handle->device = libusb_ref_device(dev);
    LibraryState& state = State();
    std::lock_guard lock(state.mutex);
    handle->owner = state.nextOwner++;
    *dev_handle = handle.get();
    // std::move only passes a reference here, and the pointer is taken from it inside emplace, so
    // get() still sees the handle whichever argument is evaluated first.
    state.handles.emplace(handle.get(), std::move(handle));
    return LIBUSB_SUCCESS;
}

// Closes in a fixed order: release the interfaces, forget the handle, drop the device reference.
// The local shared_ptr keeps the handle readable to the end, although the table entry is gone by
// then.
void libusb_close(libusb_device_handle* dev_handle) {
    Enter("libusb_close");
    const auto handle = CheckedHandle(dev_handle, "libusb_close");
    if (!handle) {
        return;
    }
    // Only reported; the close goes on.
    if (handle->transfersInFlight > 0) {
        FakeLibraryMonitor::ReportMisuse("libusb_close: handle closed while a transfer is running");
    }
    if (const auto bus = SimulatedMachine::UsbBus()) {
        for (const int interfaceNumber : handle->claimedInterfaces) {
            bus->ReleaseInterface(handle->device->description.id, interfaceNumber, handle->owner);
        }
    }
    {
        // Scoped so that the mutex is free again before Unreference, which locks it itself. Once
        // the entry is gone, CheckedHandle reports this pointer as stale.
        std::lock_guard lock(State().mutex);
        State().handles.erase(dev_handle);
    }
    Unreference(handle->device);
}

// The device is lent: no reference is added, so the caller must call libusb_ref_device to keep it
// beyond the handle.
libusb_device* libusb_get_device(libusb_device_handle* dev_handle) {
    Enter("libusb_get_device");
    const auto handle = CheckedHandle(dev_handle, "libusb_get_device");
    return handle ? handle->device : nullptr;
}

int libusb_get_configuration(libusb_device_handle* dev_handle, int* config) {
    Enter("libusb_get_configuration");
    const auto handle = CheckedHandle(dev_handle, "libusb_get_configuration");
    if (!handle || config == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    *config = 1;
    return LIBUSB_SUCCESS;
}

int libusb_set_configuration(libusb_device_handle* dev_handle, int configuration) {
    Enter("libusb_set_configuration");
    const auto handle = CheckedHandle(dev_handle, "libusb_set_configuration");
    if (!handle) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    const auto bus = SimulatedMachine::UsbBus();
    const int result =
        bus ? bus->SetConfiguration(handle->device->description.id, configuration) : -ENODEV;
    return result < 0 ? ErrorOf(result) : LIBUSB_SUCCESS;
}

int libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number) {
    Enter("libusb_claim_interface");
    const auto handle = CheckedHandle(dev_handle, "libusb_claim_interface");
    if (!handle) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    const auto bus = SimulatedMachine::UsbBus();
    const int result =
        bus ? bus->ClaimInterface(handle->device->description.id, interface_number, handle->owner)
            : -ENODEV;
    if (result < 0) {
        return ErrorOf(result);
    }
    // Recorded only after the bus agreed, so the set never lists a claim that was refused.
    // Claiming the same number again leaves one entry.
    handle->claimedInterfaces.insert(interface_number);
    return LIBUSB_SUCCESS;
}

int libusb_release_interface(libusb_device_handle* dev_handle, int interface_number) {
    Enter("libusb_release_interface");
    const auto handle = CheckedHandle(dev_handle, "libusb_release_interface");
    if (!handle) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // The number is dropped before the bus is asked. If the bus then fails, say because the device
    // is gone, the handle still counts the interface as released and libusb_close does not try it
    // again.
    if (handle->claimedInterfaces.erase(interface_number) == 0) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    const auto bus = SimulatedMachine::UsbBus();
    const int result =
        bus ? bus->ReleaseInterface(handle->device->description.id, interface_number, handle->owner)
            : -ENODEV;
    return result < 0 ? ErrorOf(result) : LIBUSB_SUCCESS;
}

int libusb_set_interface_alt_setting(libusb_device_handle* dev_handle, int /*interface_number*/,
                                     int alternate_setting) {
    Enter("libusb_set_interface_alt_setting");
    if (!CheckedHandle(dev_handle, "libusb_set_interface_alt_setting")) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // Only setting 0 exists, in line with the one alternate setting the configuration descriptor
    // lists.
    return alternate_setting == 0 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

int libusb_clear_halt(libusb_device_handle* dev_handle, unsigned char endpoint) {
    Enter("libusb_clear_halt");
    const auto handle = CheckedHandle(dev_handle, "libusb_clear_halt");
    if (!handle) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    const auto bus = SimulatedMachine::UsbBus();
    const int result = bus ? bus->ClearHalt(handle->device->description.id, endpoint) : -ENODEV;
    return result < 0 ? ErrorOf(result) : LIBUSB_SUCCESS;
}

int libusb_reset_device(libusb_device_handle* dev_handle) {
    Enter("libusb_reset_device");
    const auto handle = CheckedHandle(dev_handle, "libusb_reset_device");
    if (!handle) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    const auto bus = SimulatedMachine::UsbBus();
    const int result = bus ? bus->Reset(handle->device->description.id) : -ENODEV;
    return result < 0 ? ErrorOf(result) : LIBUSB_SUCCESS;
}

int libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type,
                            uint8_t bRequest, uint16_t wValue, uint16_t wIndex, unsigned char* data,
                            uint16_t wLength, unsigned int timeout) {
    Enter("libusb_control_transfer");
    const auto handle = CheckedHandle(dev_handle, "libusb_control_transfer");
    if (!handle || (data == nullptr && wLength > 0)) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    const auto bus = SimulatedMachine::UsbBus();
    if (!bus) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    const TransferInFlight inFlight(*handle);
    const OrvelSim::UsbControlSetup setup{request_type, bRequest, wValue, wIndex, wLength};
    const int result = bus->Control(handle->device->description.id, setup, data, timeout);
    // Unlike the bulk and interrupt calls, a control transfer returns its byte count directly, so
    // a positive value is success.
    return result < 0 ? ErrorOf(result) : result;
}

int libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint,
                         unsigned char* data, int length, int* actual_length,
                         unsigned int timeout) {
    return Transfer(dev_handle, "libusb_bulk_transfer", endpoint, data, length, actual_length,
                    timeout, false);
}

int libusb_interrupt_transfer(libusb_device_handle* dev_handle, unsigned char endpoint,
                              unsigned char* data, int length, int* actual_length,
                              unsigned int timeout) {
    return Transfer(dev_handle, "libusb_interrupt_transfer", endpoint, data, length, actual_length,
                    timeout, true);
}

// Returns a zeroed transfer registered in `transfers`; the other calls recognise a transfer only
// by that entry. Zeroed flags mean that neither the buffer nor the transfer is freed automatically
// unless the caller asks for it.
struct libusb_transfer* libusb_alloc_transfer(int iso_packets) {
    Enter("libusb_alloc_transfer");
    if (iso_packets < 0) {
        return nullptr;
    }
    // The isochronous packet records are an array at the end of the structure, so they belong to
    // the same allocation.
    const size_t bytes = sizeof(libusb_transfer) +
                         sizeof(libusb_iso_packet_descriptor) * static_cast<size_t>(iso_packets);
    auto* const transfer = static_cast<libusb_transfer*>(std::calloc(1, bytes));
    if (transfer == nullptr) {
        return nullptr;
    }
    transfer->num_iso_packets = iso_packets;
    LibraryState& state = State();
    std::lock_guard lock(state.mutex);
    state.transfers.emplace(transfer, std::make_unique<AsyncTransfer>());
    return transfer;
}

void libusb_free_transfer(struct libusb_transfer* transfer) {
    Enter("libusb_free_transfer");
    if (transfer == nullptr) {
        return;
    }
    LibraryState& state = State();
    {
        std::lock_guard lock(state.mutex);
        // Looked up by address before anything is read from it, so freeing a transfer twice is
        // reported without touching the released memory.
        const auto found = state.transfers.find(transfer);
        if (found == state.transfers.end()) {
            FakeLibraryMonitor::ReportMisuse("libusb_free_transfer: unknown transfer");
            return;
        }
        if (found->second->submitted) {
            FakeLibraryMonitor::ReportMisuse("libusb_free_transfer: transfer still submitted");
            return;
        }
        state.transfers.erase(found);
    }
    // With this flag the buffer is released by std::free, so the caller must have taken it from
    // malloc or a relative.
    if ((transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) != 0) {
        std::free(transfer->buffer);
    }
    std::free(transfer);
}

// Bulk and interrupt transfers only: the SDK makes no other kind asynchronously.
int libusb_submit_transfer(struct libusb_transfer* transfer) {
    Enter("libusb_submit_transfer");
    if (transfer == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    const auto handle = CheckedHandle(transfer->dev_handle, "libusb_submit_transfer");
    if (!handle || transfer->length < 0 || (transfer->buffer == nullptr && transfer->length > 0)) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // The kind is checked before the transfer is marked as submitted, so after a refusal the
    // caller can correct it and submit again.
    if (transfer->type != LIBUSB_TRANSFER_TYPE_BULK &&
        transfer->type != LIBUSB_TRANSFER_TYPE_INTERRUPT) {
        return LIBUSB_ERROR_NOT_SUPPORTED;
    }
    const auto bus = SimulatedMachine::UsbBus();
    if (!bus || !bus->IsAttached(handle->device->description.id)) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    LibraryState& state = State();
    std::lock_guard lock(state.mutex);
    AsyncTransfer* const async = AsyncPartLocked(state, transfer);
    if (async == nullptr) {
        FakeLibraryMonitor::ReportMisuse("libusb_submit_transfer: transfer not allocated here");
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // Also true when the bus is done but the callback has not run yet; see Complete.
    if (async->submitted) {
        return LIBUSB_ERROR_BUSY;
    }
    if (async->worker.joinable()) {
        async->worker.join();
    }
    async->handle = handle;
    async->submitted = true;
    // Clears a cancel left from an earlier run. Without this a resubmitted transfer would start
    // out cancelled, and libusb_cancel_transfer would answer LIBUSB_ERROR_NOT_FOUND for it.
    async->cancelled = false;
    transfer->status = LIBUSB_TRANSFER_COMPLETED;
    transfer->actual_length = 0;
    // Started last, because RunTransfer reads the handle and the cancel flag at once and without
    // the lock.
    async->worker = std::thread(RunTransfer, transfer, async);
    return LIBUSB_SUCCESS;
}

// As libusb: the cancellation is asked for and the transfer completes later, with the status
// LIBUSB_TRANSFER_CANCELLED unless it had completed first; LIBUSB_ERROR_NOT_FOUND when it is
// not in flight or was cancelled already.
int libusb_cancel_transfer(struct libusb_transfer* transfer) {
    Enter("libusb_cancel_transfer");
    LibraryState& state = State();
    uint64_t device = 0;
    {
        std::lock_guard lock(state.mutex);
        AsyncTransfer* const async = AsyncPartLocked(state, transfer);
        // The exchange tests and sets in one step, so of two cancels only the first goes on. It is
        // reached only for a submitted transfer, which leaves the flag of an idle one alone.
        if (async == nullptr || !async->submitted || async->cancelled.exchange(true)) {
            return LIBUSB_ERROR_NOT_FOUND;
        }
        // Copied under the lock, since Complete may reset the handle as soon as the lock is
        // released.
        device = async->handle->device->description.id;
    }
    if (const auto bus = SimulatedMachine::UsbBus()) {
        // Follows the setting of the flag, so that a transfer woken here finds the cancel request.
        // The callback is not run here; it waits for a thread that handles events.
        bus->WakeCancelledTransfers(device);
    }
    return LIBUSB_SUCCESS;
}

// Runs the callbacks of the transfers that completed, waiting for one when there is none, and
// returns once `*completed` (when given) is set or a round of callbacks ran. Unlike libusb it
// does not give up after 60 s without an event; its callers loop either way. A test can have a
// round fail at once without running a callback (FakeLibraryMonitor::SetFailing), as a signal
// handled on the calling thread makes libusb's round answer LIBUSB_ERROR_INTERRUPTED.
int libusb_handle_events_completed(libusb_context* ctx, int* completed) {
    Enter("libusb_handle_events_completed");
    if (!DefaultContextReady(ctx, "libusb_handle_events_completed")) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // Taken before the wait, so a failure set by a test returns at once and leaves queued
    // completions for the next round.
    if (const auto failure = FakeLibraryMonitor::TakeFailure("libusb_handle_events_completed")) {
        return *failure;
    }
    LibraryState& state = State();
    {
        // Held for the whole round, callbacks included, so callbacks run one at a time. A callback
        // must not handle events itself, as it would wait for a lock its own thread holds.
        std::unique_lock events(state.eventsMutex);
        state.eventsChanged.wait(events, [&] {
            return !state.completions.empty() || (completed != nullptr && *completed != 0);
        });
        // Workers need the events lock to queue a completion, so nothing is added during the
        // round. A callback that submits its transfer again therefore cannot keep this loop going;
        // the new completion waits for the next round.
        while (!state.completions.empty()) {
            libusb_transfer* const transfer = state.completions.front();
            state.completions.pop_front();
            Complete(state, transfer);
        }
    }
    // A callback of this round may have set the `completed` flag another thread is waiting on.
    // That thread tests its flag only when woken, so without this call it could sleep on until
    // some other transfer completes.
    state.eventsChanged.notify_all();
    return LIBUSB_SUCCESS;
}

}  // extern "C"
