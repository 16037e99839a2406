#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qel {

// The helper run that replaces the application bundle: a second process of the application's
// own executable, started by the install road with "--qj-update-helper", the task file and the
// process id of the application, which it waits for.
class UpdateHelper {
public:
    static const QString option; // "--qj-update-helper"

    // True when this process was started for a helper run and the run has ended: the new
    // bundle in place and opened, or the old one kept, opened, and a note of the failure left
    // in the update folder for it. The caller then ends the process. False, having changed
    // nothing, when the option is absent or its arguments are unusable: a task file that is
    // not this user's own or that others may write, a task for another bundle than this
    // helper's own, or one whose package lies elsewhere than in the update folder.
    // Needs no application object.
    static bool runIfRequested(int argc, char** argv);
    static bool runIfRequested(const QStringList& arguments);

    // A decimal 32-bit signed integer: an optional sign and digits only.
    static std::optional<qint32> parseProcessID(const QString& text);
};

} // namespace qel
