#pragma once

// Value-name lists of the list parameters, shared by the table and the conversions.

#include <array>
#include <cstddef>
#include <cstdint>

namespace morvaskelde::vudozizudiru::detail {

struct ChoiceList {
    std::int32_t id;            // parameter id
    std::int32_t first;         // plain value of labels[0]
    const char* const* labels;  // names of first, first + 1, ...
    std::int32_t count;
};

inline constexpr std::size_t kChoiceListCount = 9;
extern const std::array<ChoiceList, kChoiceListCount> kChoiceLists;

}  // namespace morvaskelde::vudozizudiru::detail
