#pragma once

#include "qel/Shell/CloudphoneHandlerServices.h"
#include "qel/Web/Web2NativeMessageHandler.h"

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
class CloudphoneMessageHandler : public Web2NativeMessageHandler {
public:
    struct Collaborators {
        std::shared_ptr<CloudphoneHandlerServices> services;
        Native2WebMessageSender& sender;
        LocalImageServer& imageServer;
        SettingsManager& settings;
        WUVUserTool& userTool;
    };

    explicit CloudphoneMessageHandler(Collaborators collaborators);

    void handle(const Web2NativeMessage& message) override;

private:
    void addCloudphone(const QJsonObject& data);
    void updateToken(const QJsonObject& data);
    void deleteCloudphones(const QJsonObject& data);
    void openCloudphone(const Web2NativeMessage& message);
    void openCloudphoneAtExisting(const Web2NativeMessage& message);
    void closeAllCloudphones();
    void closeSelectedCloudphones(const QJsonObject& data);
    void openMoreCloudphones(const QJsonObject& data);
    void requestPreviews(const Web2NativeMessage& message);
    void requestShellLine(const QJsonObject& data);
    void localPreviewPath(const QJsonObject& data);
    void startBatchControl(const QJsonObject& data);
    void switchBatchControl(const QJsonObject& data);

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
