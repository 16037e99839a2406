#pragma once

#include "QJUpdateKit/UpdateInfo.h"
#include "QJUpdateKit/UpdateState.h"
#include "qel/Platform/Error.h"

#include <QString>

#include <functional>
#include <optional>

namespace qel {

// The checks of a downloaded release before the helper may install it: the package's SHA-256,
// the attached image, and the application inside it against the running one. Runs off the
// main thread and touches nothing but files.
class PackageInspection {
public:
    struct Input {
        UpdateInfo info;
        QString packagePath; // in the update folder
        std::optional<QString> temporaryPath; // a finished download still to be moved to packagePath
        QString updatesDirectory;
        QString runningBundlePath;
    };
    struct Result {
        std::optional<Error> error;
        QString applicationPath; // the new application inside the image
        QString mountPoint; // empty while unknown; already detached when the checks failed
    };

    // Reports `verifying` and `mounting` as it reaches them.
    static Result run(const Input& input, const std::function<void(const UpdateState&)>& report);

    // The first "mount-point" text of the attach output's "system-entities".
    static std::optional<QString> mountPoint(const QString& attachOutput);
    // The first item at the volume's top level whose extension is exactly "app".
    static std::optional<QString> findApplication(const QString& volume);
};

} // namespace qel
