#include "QJUpdateKit/ApplicationOpener.h"

#include "qel/Platform/Bundle.h"
#include "qel/Platform/Process.h"

namespace qel {

bool ApplicationOpener::open(const QString& bundlePath)
{
    // A detached start runs the program in a new session (setsid), parented to init.
    return Process::startDetached(Bundle(bundlePath).executablePath(), {}).has_value();
}

} // namespace qel
