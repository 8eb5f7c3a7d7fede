// Table-driven checks of a record's defaults: one row per field, and a test that a whole
// (possibly multi-dimensional) array holds one value.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <vector>

namespace OrvelTest {

// One field of a new record and the default it should hold, compared as a double (which holds
// every value of the records' narrower types exactly).
struct FieldDefault {
    template <typename Actual, typename Expected>
    FieldDefault(std::string_view name, Actual actualValue, Expected expectedValue)
        : field(name),
          actual(static_cast<double>(actualValue)),
          expected(static_cast<double>(expectedValue)) {}

    std::string_view field;
    double actual;
    double expected;
};

inline void ExpectDefaults(const std::vector<FieldDefault>& fields) {
    for (const auto& [field, actual, expected] : fields) {
        EXPECT_EQ(actual, expected) << field;
    }
}

template <typename Element, std::size_t Count, typename Value>
bool AllEqual(const Element (&array)[Count], const Value& value) {
    for (const auto& element : array) {
        if constexpr (std::is_array_v<Element>) {
            if (!AllEqual(element, value)) {
                return false;
            }
        } else if (element != static_cast<Element>(value)) {
            return false;
        }
    }
    return true;
}

}  // namespace OrvelTest
