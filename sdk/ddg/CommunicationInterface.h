// The abstract byte link of the delay generators of intensified heads.
#pragma once

#include <cstdint>
#include <span>

// A byte link to a device behind the head. Both operations return 0 on success and non-zero on
// failure; `length` holds, on entry, the number of bytes to transfer, which must not exceed the
// span. `option` carries a value of the link's own.
class ICommunicationInterface {
public:
    virtual ~ICommunicationInterface() = default;

    virtual int32_t Write(std::span<const uint8_t> data, uint32_t& length, int32_t& option) = 0;
    virtual int32_t Read(std::span<uint8_t> buffer, uint32_t& length) = 0;

protected:
    ICommunicationInterface() = default;
    ICommunicationInterface(const ICommunicationInterface&) = default;
    ICommunicationInterface& operator=(const ICommunicationInterface&) = default;
};
