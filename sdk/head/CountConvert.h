// Count-conversion strategy of a camera (counts to electrons or photons). The settings record
// owns one; the strategy's own operations come with the head controller's processing code.
#pragma once

class TCountConvert {
public:
    virtual ~TCountConvert() = default;
};
