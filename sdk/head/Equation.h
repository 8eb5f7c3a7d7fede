// An equation between a physical value and a register value. Minimal form: the equation code
// brings the operations.
#pragma once

class IEquation {
public:
    virtual ~IEquation() = default;
};
