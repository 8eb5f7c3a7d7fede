// The process-wide manager of the USB trigger boards, as far as the registry of systems in use
// names a trigger board: by the USB port number of its board index.
#pragma once

#include <cstdint>
#include <vector>

class TTriggerBoard {
public:
    // The process-wide manager, created on the first call. Thread-safe.
    static TTriggerBoard& GetInstance();
    // Deletes the process-wide manager (at program exit); a later GetInstance makes a new one.
    static void ReleaseInstance();

    TTriggerBoard() = default;
    virtual ~TTriggerBoard() = default;
    TTriggerBoard(const TTriggerBoard&) = delete;
    TTriggerBoard& operator=(const TTriggerBoard&) = delete;

    // The USB port number of trigger board `boardIndex`, or -1 when there is no such board.
    int32_t GetPortNumber(uint32_t boardIndex) const;

private:
    // USB port number of each board found, by board index (none until the USB back ends list
    // trigger boards).
    std::vector<int32_t> mBoardPorts;
};
