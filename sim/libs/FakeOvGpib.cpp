// Fake GPIB wrapper library ("libovgpib.so") over a simulated GPIB bus of delay generators. It
// exports the wrapper's 31 "ov_" entry points: the seven the SDK calls are served by the bus; the
// others are recorded and fail with the error bit. The "ovsim_gpib_" entry points let a test set
// up the bus and read back the calls. One bus per loaded library, behind one lock; no exception
// crosses the C interface.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ddg/GPIBEntryPoints.h"
#include "sim/gpib/GpibSimulationAbi.h"
#include "sim/gpib/SimulatedGpibBus.h"

using OrvelSim::SimulatedGpibBus;

namespace {

// An address list longer than any bus can be has lost its end mark; it is read no further.
constexpr size_t kAddressListLimit = 31;

struct LibraryState {
    std::mutex mutex;
    SimulatedGpibBus bus;
};

LibraryState& State() {
    static LibraryState state;
    return state;
}

// The mutex is not recursive, so `call` must not reach another function that uses OnBus, and no
// pointer or reference into the bus may leave `call`, because the lock ends with it.
template <class Call>
auto OnBus(Call call) -> decltype(call(std::declval<SimulatedGpibBus&>())) {
    LibraryState& state = State();
    std::scoped_lock lock(state.mutex);
    try {
        return call(state.bus);
    } catch (...) {
        using Result = decltype(call(state.bus));
        // After an exception the caller gets a value-initialised result, which is 0 for the
        // integer types used here; a void call just returns.
        if constexpr (!std::is_void_v<Result>) {
            return Result{};
        }
    }
}

// Records the name and reads the status under one lock hold, so no other thread's call can change
// the status in between.
int32_t Unsupported(const char* function) {
    return OnBus([&](SimulatedGpibBus& bus) {
        bus.Unsupported(function);
        return bus.Status();
    });
}

// Copies the entries up to the end mark, leaving the mark out: {5, 7, kAddressListEnd} gives 5 and
// 7. A null list gives an empty vector, and without a mark the copy stops after index 30.
std::vector<uint16_t> AddressList(const uint16_t* list) {
    std::vector<uint16_t> addresses;
    for (size_t i = 0; list != nullptr && i < kAddressListLimit; ++i) {
        if (list[i] == OrvelGpib::kAddressListEnd) {
            break;
        }
        addresses.push_back(list[i]);
    }
    return addresses;
}

// N is deduced from the array, so the limit follows the field's size. Longer text is cut to leave
// room for the terminator: with N = 8, ten characters become seven and a NUL at index 7.
template <size_t N>
void CopyText(char (&destination)[N], std::string_view text) {
    const size_t count = std::min(text.size(), N - 1);
    std::memcpy(destination, text.data(), count);
    destination[count] = '\0';
}

}  // namespace

extern "C" {

// The entry points the SDK calls.

void ov_SendIFC(int32_t board) {
    OnBus([&](SimulatedGpibBus& bus) { bus.SendIFC(board); });
}

void ov_EnableRemote(int32_t board, const uint16_t* addressList) {
    const std::vector<uint16_t> addresses = AddressList(addressList);
    OnBus([&](SimulatedGpibBus& bus) { bus.EnableRemote(board, addresses); });
}

// Reading the status is a lock hold of its own, so threads that share the bus must themselves keep
// a call and its status read together.
int32_t ov_getibsta() {
    return OnBus([](SimulatedGpibBus& bus) { return bus.Status(); });
}

// The length comes from `count`, not from a terminator, so NUL bytes inside the message are passed
// on. The view points into the caller's buffer; a null buffer counts as empty text whatever
// `count` says.
void ov_Send(int32_t board, uint16_t address, const void* buffer, uint32_t count, int32_t endMode) {
    const std::string_view text = buffer == nullptr
                                      ? std::string_view()
                                      : std::string_view(static_cast<const char*>(buffer), count);
    OnBus([&](SimulatedGpibBus& bus) { bus.Send(board, address, text, endMode); });
}

// The span carries `count` as the room in the caller's buffer. A null buffer becomes an empty
// span, so the receive still reaches the bus.
void ov_Receive(int32_t board, uint16_t address, void* buffer, uint32_t count,
                int32_t termination) {
    const std::span<uint8_t> bytes =
        buffer == nullptr ? std::span<uint8_t>() : std::span(static_cast<uint8_t*>(buffer), count);
    OnBus([&](SimulatedGpibBus& bus) { bus.Receive(board, address, bytes, termination); });
}

int32_t ov_ibconfig(int32_t unit, int32_t option, int32_t value) {
    return OnBus([&](SimulatedGpibBus& bus) { return bus.Config(unit, option, value); });
}

void ov_ReadStatusByte(int32_t board, uint16_t address, int16_t* result) {
    // The bus is asked even when `result` is null; only the store is skipped.
    const int16_t status =
        OnBus([&](SimulatedGpibBus& bus) { return bus.ReadStatusByte(board, address); });
    if (result != nullptr) {
        *result = status;
    }
}

// The wrapper's other entry points, which the simulated bus does not serve.

void ov_EnableLocal(int32_t, const uint16_t*) {
    Unsupported("ov_EnableLocal");
}
void ov_ResetSys(int32_t, const uint16_t*) {
    Unsupported("ov_ResetSys");
}
void ov_DevClear(int32_t, uint16_t) {
    Unsupported("ov_DevClear");
}
// Answers a constant without entering the bus, so it neither takes the lock nor changes the
// status; ov_getibcntl and ov_getibcnt do the same.
int32_t ov_getiberr() {
    return 0;
}
int32_t ov_getibcntl() {
    return 0;
}
int32_t ov_getibcnt() {
    return 0;
}
int32_t ov_ibwrt(int32_t, const void*, uint32_t) {
    return Unsupported("ov_ibwrt");
}
int32_t ov_ibrd(int32_t, void*, uint32_t) {
    return Unsupported("ov_ibrd");
}
// -1 stands in the place of a unit descriptor and reports that no device was opened; ov_ibfindW
// and ov_ibdev answer alike.
int32_t ov_ibfindA(const char*) {
    return -1;
}
int32_t ov_ibfindW(const wchar_t*) {
    return -1;
}
int32_t ov_ibrsc(int32_t, int32_t) {
    return Unsupported("ov_ibrsc");
}
int32_t ov_ibtmo(int32_t, int32_t) {
    return Unsupported("ov_ibtmo");
}
int32_t ov_ibclr(int32_t) {
    return Unsupported("ov_ibclr");
}
int32_t ov_ibloc(int32_t) {
    return Unsupported("ov_ibloc");
}
int32_t ov_ibrdfA(int32_t, const char*) {
    return Unsupported("ov_ibrdfA");
}
int32_t ov_ibrdfW(int32_t, const wchar_t*) {
    return Unsupported("ov_ibrdfW");
}
int32_t ov_ibsic(int32_t) {
    return Unsupported("ov_ibsic");
}
int32_t ov_ibwrtfA(int32_t, const char*) {
    return Unsupported("ov_ibwrtfA");
}
int32_t ov_ibwrtfW(int32_t, const wchar_t*) {
    return Unsupported("ov_ibwrtfW");
}
int32_t ov_ibdev(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return -1;
}
int32_t ov_ibwait(int32_t, int32_t) {
    return Unsupported("ov_ibwait");
}
int32_t ov_ibrsp(int32_t, char*) {
    return Unsupported("ov_ibrsp");
}
void ov_WaitSRQ(int32_t, int16_t*) {
    Unsupported("ov_WaitSRQ");
}
void ov_PassControl(int32_t, uint16_t) {
    Unsupported("ov_PassControl");
}

// The test side.

void ovsim_gpib_Reset() {
    // Only the bus is replaced, under the mutex that lives beside it, so instruments have to be
    // attached again afterwards.
    OnBus([](SimulatedGpibBus& bus) { bus = SimulatedGpibBus(); });
}

// Returns 1 when the bus hands back an instrument, and 0 when it gives null or throws.
int32_t ovsim_gpib_Attach(int32_t board, int32_t address, int32_t model) {
    return OnBus([&](SimulatedGpibBus& bus) {
        return bus.Attach(board, address, static_cast<OrvelSim::GpibInstrumentModel>(model)) !=
                       nullptr
                   ? 1
                   : 0;
    });
}

void ovsim_gpib_FailNextReceive() {
    OnBus([](SimulatedGpibBus& bus) { bus.FailNextReceive(); });
}

uint32_t ovsim_gpib_CallCount() {
    return OnBus([](SimulatedGpibBus& bus) { return static_cast<uint32_t>(bus.Calls().size()); });
}

// Returns 1 with `call` filled, or 0 with it untouched when `index` is not below the present
// count, as can happen after a reset.
int32_t ovsim_gpib_GetCall(uint32_t index, OvSimGpibCall* call) {
    if (call == nullptr) {
        return 0;
    }
    return OnBus([&](SimulatedGpibBus& bus) {
        if (index >= bus.Calls().size()) {
            return 0;
        }
        // The fields are copied out while the lock is held, so another thread's call cannot change
        // the record halfway.
        const OrvelSim::GpibCallRecord& record = bus.Calls()[index];
        *call = OvSimGpibCall{};
        CopyText(call->function, record.function);
        call->board = record.board;
        call->address = record.address;
        call->argument = record.argument;
        call->value = record.value;
        // The full length, even when the text below is cut: a value of sizeof(call->text) or more
        // tells the reader that the copy is incomplete.
        call->textLength = static_cast<uint32_t>(record.text.size());
        CopyText(call->text, record.text);
        return 1;
    });
}

int32_t ovsim_gpib_GetGate(int32_t board, int32_t address, OvSimGpibGate* gate) {
    if (gate == nullptr) {
        return 0;
    }
    return OnBus([&](SimulatedGpibBus& bus) {
        const OrvelSim::GpibInstrument* const instrument = bus.Instrument(board, address);
        if (instrument == nullptr) {
            return 0;
        }
        const OrvelSim::GpibGateTimes times = instrument->Gate();
        *gate = OvSimGpibGate{};
        // The flags tell an absent time from one of zero, since both give 0.0 in the seconds
        // fields.
        gate->hasDelay = times.delaySeconds.has_value() ? 1 : 0;
        gate->hasWidth = times.widthSeconds.has_value() ? 1 : 0;
        gate->commandError = instrument->HasCommandError() ? 1 : 0;
        gate->delaySeconds = times.delaySeconds.value_or(0.0);
        gate->widthSeconds = times.widthSeconds.value_or(0.0);
        gate->messageCount = static_cast<uint32_t>(instrument->Messages().size());
        return 1;
    });
}

}  // extern "C"

// The exported functions have exactly the types the SDK's binding and the tests call them through.
static_assert(std::is_same_v<decltype(&ov_SendIFC), GpibSendIFCFunction>);
// C linkage leaves the parameter types out of the symbol, so a changed signature would still link
// or load by name; these checks turn it into a build error.
static_assert(std::is_same_v<decltype(&ov_EnableRemote), GpibEnableRemoteFunction>);
static_assert(std::is_same_v<decltype(&ov_getibsta), GpibGetIbstaFunction>);
static_assert(std::is_same_v<decltype(&ov_Send), GpibSendFunction>);
static_assert(std::is_same_v<decltype(&ov_Receive), GpibReceiveFunction>);
static_assert(std::is_same_v<decltype(&ov_ibconfig), GpibConfigFunction>);
static_assert(std::is_same_v<decltype(&ov_ReadStatusByte), GpibReadStatusByteFunction>);
static_assert(std::is_same_v<decltype(&ovsim_gpib_Reset), OvSimResetFunction>);
static_assert(std::is_same_v<decltype(&ovsim_gpib_Attach), OvSimAttachFunction>);
static_assert(std::is_same_v<decltype(&ovsim_gpib_FailNextReceive), OvSimFailNextReceiveFunction>);
static_assert(std::is_same_v<decltype(&ovsim_gpib_CallCount), OvSimCallCountFunction>);
static_assert(std::is_same_v<decltype(&ovsim_gpib_GetCall), OvSimGetCallFunction>);
static_assert(std::is_same_v<decltype(&ovsim_gpib_GetGate), OvSimGetGateFunction>);
