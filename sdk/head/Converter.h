// A converter between a head register value and the value an equation works with. Minimal form:
// the converter code brings the operations.
#pragma once

class IConverter {
public:
    virtual ~IConverter() = default;
};
