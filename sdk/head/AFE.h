// The analog front end of a head. Minimal form: the front-end code brings the registers.
#pragma once

class TAFE {
public:
    virtual ~TAFE() = default;
};
