// The trigger-board manager's lifetime, tied to a static object of the SDK.
#include "api/TriggerBoardHolder.h"

#include "device/TriggerBoard.h"

namespace {

[[maybe_unused]] const TTriggerBoardHolder& gStartUpHolder = TTriggerBoardHolder::GetInstance();

}  // namespace

TTriggerBoardHolder& TTriggerBoardHolder::GetInstance() {
    static TTriggerBoardHolder holder;
    return holder;
}

TTriggerBoardHolder::TTriggerBoardHolder() {
    TTriggerBoard::GetInstance();
}

TTriggerBoardHolder::~TTriggerBoardHolder() {
    TTriggerBoard::ReleaseInstance();
}
