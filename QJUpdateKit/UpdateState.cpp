/*
 * Reads the state's variant by type, not by case: each accessor copies out the alternative it asks
 * for, or returns nothing when another is held.
 */
#include "QJUpdateKit/UpdateState.h"

namespace qel {

namespace {

template <typename T> std::optional<T> carried(const auto& value)
{
    if (const T* held = std::get_if<T>(&value))
        return *held;
    return std::nullopt;
}

} // namespace

std::optional<UpdateInfo> UpdateState::info() const
{
    return carried<UpdateInfo>(value_);
}

std::optional<double> UpdateState::progress() const
{
    return carried<double>(value_);
}

std::optional<Error> UpdateState::error() const
{
    return carried<Error>(value_);
}

} // namespace qel
