// The process's binding of the GPIB wrapper library that external delay generators are driven
// through, shared by every head controller that may use one. Minimal form: the delay-generator
// code brings the binding itself.
#pragma once

#include <memory>

class TGPIBBinding {
public:
    // The binding in use, made when none is alive; it stays alive while any holder keeps it.
    static std::shared_ptr<TGPIBBinding> Acquire() { return std::make_shared<TGPIBBinding>(); }
};
