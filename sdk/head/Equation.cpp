// The linear equation of head register values.
#include "head/Equation.h"

#include "util/OrvelException.h"

void TEquationLinear::SetCoefficients(double gain, double offset) {
    md_gain = gain;
    md_offset = offset;
}

double TEquationLinear::Calculate(double raw) const {
    return raw * md_gain + md_offset;
}

// A zero gain comes from a head that declares no equation; dividing by it would hand an infinite
// or undefined raw number to the register writer.
double TEquationLinear::CalculateInverse(double value) const {
    if (md_gain == 0.0) {
        const TMathErrorRecord record{kMathSingularity, "CalculateInverse", value, md_gain, 0.0};
        RaiseMathError(&record);
    }
    return (value - md_offset) / md_gain;
}
