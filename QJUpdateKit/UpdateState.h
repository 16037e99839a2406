/*
 * Pairs a case with a variant payload in one value that can be copied and compared. The
 * constructor taking both is private and checks nothing, so the named factories are what keeps
 * payload and case matched. Readers such as the progress window switch on kind() and then
 * dereference the accessor that fits it.
 */
#pragma once

#include "QJUpdateKit/UpdateInfo.h"
#include "qel/Platform/Error.h"

#include <optional>
#include <variant>

namespace qel {

// The one state of the update machinery; `available`, `downloading` and `failed` carry a value.
class UpdateState {
public:
    enum class Case {
        idle,
        available,
        downloading,
        verifying,
        mounting,
        installing,
        restarting,
        completed,
        failed,
        cancelled
    };

    UpdateState() = default; // idle
    static UpdateState idle() { return UpdateState(); }
    static UpdateState available(UpdateInfo info) { return UpdateState(Case::available, std::move(info)); }
    // The download's fraction, 0.0 to 1.0.
    static UpdateState downloading(double progress) { return UpdateState(Case::downloading, progress); }
    // The empty braces make a default Value, which holds std::monostate, so all three accessors
    // return nothing.
    static UpdateState verifying() { return UpdateState(Case::verifying, {}); }
    static UpdateState mounting() { return UpdateState(Case::mounting, {}); }
    static UpdateState installing() { return UpdateState(Case::installing, {}); }
    static UpdateState restarting() { return UpdateState(Case::restarting, {}); }
    static UpdateState completed() { return UpdateState(Case::completed, {}); }
    static UpdateState failed(Error error) { return UpdateState(Case::failed, std::move(error)); }
    static UpdateState cancelled() { return UpdateState(Case::cancelled, {}); }

    Case kind() const { return case_; }
    // The carried values; nothing for the other cases.
    std::optional<UpdateInfo> info() const;
    std::optional<double> progress() const;
    std::optional<Error> error() const;

    // Compares the case, then the payload: downloading(0.5) differs from downloading(0.6), while
    // verifying() and mounting() differ by case alone.
    bool operator==(const UpdateState& other) const = default;

private:
    using Value = std::variant<std::monostate, UpdateInfo, double, Error>;
    UpdateState(Case kind, Value value)
        : case_(kind)
        , value_(std::move(value))
    {
    }

    Case case_ = Case::idle;
    Value value_;
};

} // namespace qel
