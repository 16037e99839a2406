/*
 * These helpers let the update tests watch a manager and describe what they saw. A recorder
 * installs itself as the manager's state handler and appends each delivered state to a list, which
 * the tests then query or wait on. The handler captures the recorder's address, so the recorder
 * must stay alive and in place while states can still arrive.
 */
#include "tests/UpdateKit/UpdateFixtures.h"

#include "tests/support/TestSupport.h"

#include <QDir>

namespace qel {

void PrintTo(UpdateState::Case kind, std::ostream* out)
{
    // Indexed by the enumerator's integer value, so the order must match UpdateState::Case.
    static const char* const names[] = { "idle", "available", "downloading", "verifying", "mounting", "installing",
        "restarting", "completed", "failed", "cancelled" };
    *out << names[int(kind)];
}

void PrintTo(const UpdateState& state, std::ostream* out)
{
    PrintTo(state.kind(), out);
    if (state.progress())
        *out << " " << *state.progress();
    if (state.error())
        *out << " " << state.error()->localizedDescription().toStdString();
}

} // namespace qel

namespace qel::test {

StateRecorder::StateRecorder(UpdateManager& manager)
{
    manager.setStateHandler([this](const UpdateState& state) { states_.append(state); });
}

QList<UpdateState::Case> StateRecorder::kinds() const
{
    QList<UpdateState::Case> kinds;
    for (const UpdateState& state : states_)
        kinds.append(state.kind());
    return kinds;
}

std::optional<UpdateState> StateRecorder::waitFor(UpdateState::Case kind, int timeoutMs) const
{
    std::optional<UpdateState> found;
    // The wait's own result is dropped: after a timeout `found` is still empty.
    waitUntil(
        [&] {
            for (const UpdateState& state : states_) {
                if (state.kind() == kind) {
                    found = state;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

QStringList entries(const QString& folder)
{
    // Hidden and System also bring up dot files and broken links, so leftovers of those kinds are
    // not missed.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace qel::test
