// Equations between the raw number of a head register and the physical value the SDK works with
// (degrees Celsius for the temperature converters): the linear one with a gain and an offset.
#pragma once

class IEquation {
public:
    virtual ~IEquation() = default;

    // The physical value of a raw number.
    virtual double Calculate(double raw) const = 0;
    // The raw number of a physical value. Throws TOrvelException when the equation has no inverse.
    virtual double CalculateInverse(double value) const = 0;

protected:
    IEquation() = default;
    IEquation(const IEquation&) = default;
    IEquation& operator=(const IEquation&) = default;
};

// value = raw x gain + offset; gain 1 and offset 0 until SetCoefficients. Not locked: the users
// serialise SetCoefficients against the calculations.
class TEquationLinear final : public IEquation {
public:
    TEquationLinear() = default;

    // Stores both; any values are accepted (a zero gain only makes the inverse fail).
    void SetCoefficients(double gain, double offset);

    // raw x gain + offset.
    double Calculate(double raw) const override;
    // (value - offset) / gain. A zero gain has no inverse: it throws TOrvelException code 103
    // ("Singularity Error") instead of dividing by zero.
    double CalculateInverse(double value) const override;

private:
    double md_gain = 1.0;
    double md_offset = 0.0;
};
