// Fills every element of a built-in array of any rank with one value, for record defaults.
#pragma once

#include <cstddef>
#include <type_traits>

template <typename Element, std::size_t Count, typename Value>
constexpr void FillArray(Element (&array)[Count], const Value& value) {
    for (auto& element : array) {
        if constexpr (std::is_array_v<Element>) {
            FillArray(element, value);
        } else {
            element = static_cast<Element>(value);
        }
    }
}
