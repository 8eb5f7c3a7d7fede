// The second front-end object of Ovida heads. Minimal form: the front-end code brings the
// registers.
#pragma once

class AFEOvida {
public:
    virtual ~AFEOvida() = default;
};
