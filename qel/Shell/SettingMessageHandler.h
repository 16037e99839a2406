#pragma once

#include "qel/Shell/LoginSettingCipher.h"
#include "qel/Web/Web2NativeMessageRoutes.h"

#include <QJsonValue>
#include <QString>

namespace qel {

class CloudPhoneCommunicator;
class Native2WebMessageSender;
class SettingsManager;
class WUVUserTool;

// "set" and "mac-get": the page's preferences in the settings store. Storing either login key
// also signs the user in (a user record) or out (anything else). Login values are kept sealed
// at rest and handed back in the clear. Main thread; the collaborators outlive the handler.
class SettingMessageHandler : public RoutedWeb2NativeMessageHandler<SettingMessageHandler> {
public:
    SettingMessageHandler(SettingsManager& settings, WUVUserTool& userTool, CloudPhoneCommunicator& communicator,
        Native2WebMessageSender& sender);

    static const Web2NativeMessageRoutes<SettingMessageHandler>& routes();

private:
    void set(const Web2NativeMessage& message);
    void macGet(const Web2NativeMessage& message);
    void storeLoginText(const QString& key, const QString& text);
    void signInOrOut(const QJsonValue& value);

    SettingsManager& settings_;
    WUVUserTool& userTool_;
    CloudPhoneCommunicator& communicator_;
    Native2WebMessageSender& sender_;
    LoginSettingCipher cipher_;
};

} // namespace qel
