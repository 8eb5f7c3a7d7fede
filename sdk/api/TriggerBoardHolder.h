// Keeps the process-wide USB trigger-board manager alive from program start-up to program exit.
#pragma once

class TTriggerBoardHolder {
public:
    // The process-wide holder, created on the first call (during static initialisation).
    static TTriggerBoardHolder& GetInstance();

    TTriggerBoardHolder(const TTriggerBoardHolder&) = delete;
    TTriggerBoardHolder& operator=(const TTriggerBoardHolder&) = delete;

private:
    // Creates the trigger-board manager.
    TTriggerBoardHolder();
    // Deletes the trigger-board manager.
    ~TTriggerBoardHolder();
};
