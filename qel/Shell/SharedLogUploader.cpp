/*
 * Both uploader callbacks post their completion to the main queue instead of calling it directly,
 * so a caller sees it run later; the upload callback's completion receives an Error.
 */
#include "qel/Platform/MainQueue.h"
#include "qel/Shell/LogMessageHandler.h"

namespace qel {

// TEMPORARY until FileUploader lands on main.
LogMessageHandler::Uploader sharedLogUploader()
{
    return {
        [](std::function<void()> completion) { MainQueue::async(std::move(completion)); },
        [](const QString&, const QByteArray&, std::function<void()>,
            std::function<void(const std::optional<Error>&)> completion) {
            MainQueue::async([completion] { completion(Error(QStringLiteral("UploadError"), -1, QStringLiteral("no uploader"))); });
        },
    };
}

} // namespace qel
