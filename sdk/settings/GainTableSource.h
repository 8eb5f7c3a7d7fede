// What a pre-amplifier gain table reads of its head: the product id, which decides the order of
// the gains, and the two gain tables whose entries give the gains. The head controller implements
// it.
#pragma once

#include <cstdint>

class IGainTableSource {
public:
    // The product id and a result code.
    virtual uint32_t GetProductID(int32_t& productId) = 0;
    // Entries of the first gain table and of the second; null outputs are ignored.
    virtual void GetNumberGainTableEntries(int32_t* count) const = 0;
    virtual void GetNumberExtendedGainTableEntries(int32_t* count) const = 0;
    // Entry `index` of the first or second gain table; the output is left alone for a null
    // output or an index outside the count.
    virtual void GetGainTableEntry(int32_t* entry, int32_t index) const = 0;
    virtual void GetExtendedGainTableEntry(int32_t* entry, int32_t index) const = 0;

protected:
    ~IGainTableSource() = default;
};
