#pragma once

#include "QJUpdateKit/UpdateManager.h"
#include "QJUpdateKit/UpdateState.h"
#include "tests/support/FakeBundle.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include <ostream>

namespace qel {
// Readable state names in test failures.
void PrintTo(UpdateState::Case kind, std::ostream* out);
void PrintTo(const UpdateState& state, std::ostream* out);
} // namespace qel

namespace qel::test {

// Every state a manager delivers, in order.
class StateRecorder {
public:
    explicit StateRecorder(UpdateManager& manager);
    const QList<UpdateState>& states() const { return states_; }
    void clear() { states_.clear(); }
    QList<UpdateState::Case> kinds() const;
    // Waits for a delivered state of the case; the first one found.
    std::optional<UpdateState> waitFor(UpdateState::Case kind, int timeoutMs = 10000) const;

private:
    QList<UpdateState> states_;
};

// The names of the items directly in a folder.
QStringList entries(const QString& folder);

} // namespace qel::test
