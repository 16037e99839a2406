#pragma once

#include "qel/Shell/CloudphoneHandlerServices.h"
#include "qel/Web/Web2NativeMessageRoutes.h"

#include <QJsonObject>

#include <memory>

namespace qel {

class LocalImageServer;
class Native2WebMessageSender;
class SettingsManager;
class WUVUserTool;

// Answers the page's cloud-phone messages: tokens and device endpoints, opening and closing
// stream windows, removing devices, shell lines, previews and batch input synchronisation.
// Keeps no state. Main thread; SDK completions hop to the main queue before they reply.
class CloudphoneMessageHandler : public RoutedWeb2NativeMessageHandler<CloudphoneMessageHandler> {
public:
    struct Collaborators {
        std::shared_ptr<CloudphoneHandlerServices> services;
        Native2WebMessageSender& sender;
        LocalImageServer& imageServer;
        SettingsManager& settings;
        WUVUserTool& userTool;
    };

    explicit CloudphoneMessageHandler(Collaborators collaborators);

    static const Web2NativeMessageRoutes<CloudphoneMessageHandler>& routes();

private:
    void addCloudphone(const Web2NativeMessage& message);
    void updateToken(const Web2NativeMessage& message);
    void deleteCloudphones(const Web2NativeMessage& message);
    void openCloudphone(const Web2NativeMessage& message);
    void openCloudphoneAtExisting(const Web2NativeMessage& message);
    void closeAllCloudphones(const Web2NativeMessage& message);
    void closeSelectedCloudphones(const Web2NativeMessage& message);
    void openMoreCloudphones(const Web2NativeMessage& message);
    void requestPreviews(const Web2NativeMessage& message);
    void requestShellLine(const Web2NativeMessage& message);
    void localPreviewPath(const Web2NativeMessage& message);
    void startBatchControl(const Web2NativeMessage& message);
    void switchBatchControl(const Web2NativeMessage& message);

    // Stores the token as the stored user's sign.
    enum class SignUpdate { saved, noUser, notSaved };
    SignUpdate storeSign(const QString& token) const;
    // Runs as one main-queue work item after the message was handled.
    static void openDevicesInBatch(const std::shared_ptr<CloudphoneHandlerServices>& services,
        const QList<QJsonObject>& entries, bool isSort, const CloudPhoneWindowArrangement& arrangement);
    void stopBatchControlIfActive() const;

    Collaborators c_;
};

} // namespace qel
