// The driver library numbers its devices by their place in its list and tells nothing else of
// them, so a device's number changes whenever one listed before it leaves or re-enumerates. The
// mirror gives each listed device a token of its own that follows it through such moves as far
// as the back end sees them. A device opened through the back end is followed by its handle: it
// leaves the list when its handle no longer reaches it, and comes back at the list's end when a
// refresh finds it again (the library lists devices in the order they arrived). A device that
// arrives unseen takes a new token at the end; when more devices leave than handles saw leave,
// the last tokens that no handle holds go.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace OrvelUsb {

class TDriverListMirror {
public:
    // Whether the device an open handle was opened on is on the bus now.
    using HandleReaches = std::function<bool(int32_t handle)>;

    // Brings the mirror in step with a list of `count` devices.
    void Sync(uint32_t count, const HandleReaches& reaches);

    // The token of the device at `position`; none past the list.
    std::optional<uint32_t> TokenAt(uint32_t position) const;
    // The position of the device with `token`; none when it is not listed.
    std::optional<uint32_t> PositionOf(uint32_t token) const;
    // The token of the device `handle` was opened on; none for a handle the mirror does not know.
    std::optional<uint32_t> TokenOfHandle(int32_t handle) const;

    // `handle` was opened on the device at `position` (the mirror in step with the list).
    void Opened(int32_t handle, uint32_t position);
    // A refresh of `handle` found its device on the bus again, in a list of `count` devices.
    void Refreshed(int32_t handle, uint32_t count);
    void Closed(int32_t handle);

private:
    bool Listed(uint32_t token) const;
    bool Held(uint32_t token) const;
    // Drops the last tokens no handle holds (then any) until `count` remain.
    void TrimTo(uint32_t count);

    std::vector<uint32_t> mOrder;          // the tokens in list order
    std::map<int32_t, uint32_t> mHandles;  // open handle: token of its device
    uint32_t mNextToken = 1;
};

}  // namespace OrvelUsb
