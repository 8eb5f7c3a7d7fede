// CCD voltage adjuster of a head, made per product id; heads without one have none. The settings
// record owns it; the adjuster's own operations come with the head controller.
#pragma once

class TCCDVoltageAdjust {
public:
    virtual ~TCCDVoltageAdjust() = default;
};
