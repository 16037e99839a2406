#pragma once

#include <QString>

#include <array>

namespace qel {

// The types of the messages that native code sends to the web interface, in their fixed order.
// The type strings are the protocol: they are matched and written character for character.
enum class Native2WebMessageType {
    responseAdb,
    batchResponseInstall,
    responseQueryTransfileTask,
    batchResponsePreview,
    batchControlStatus,
    openUpload,
    responseDeivceApplication,
    downloadUpdateProgress,
    restartDevice,
    responseUpdataToken,
    responseTokenAuthFail,
    windowMax,
    windowNormal,
    uploadDetail,
    uploadProgress,
    uploadComplete,
    obsUploadFail,
    uploadState,
    pressTitle,
    releaseKey,
    uploadLog,
    responseShowWindowShortcutKey,
    responseShowMessageBox,
    adbLauncherChangeImage,
    notifyPowerSuspend,
    notifyPowerResumeAutomatic,
    showKeyboardSelectPlan,
    notifyOpenNewCloudphone,
    notifyCancelDevAuthorize,
    notifyStopMacroRecord,
    notifyStopMacro,
    fromMainToMacro,
    fromMacroToMain,
    responseInputMacroRecord,
    responseDownloadMacroRecord,
    uploadMacroRecordComplete,
    responseMacroRecordIsExist,
    responseFileDir,
    responseReportEvent,
    responseMacGet,
};

inline constexpr int native2WebMessageTypeCount = 40;

// The type string of a case.
QString rawValue(Native2WebMessageType type);
const std::array<Native2WebMessageType, native2WebMessageTypeCount>& allNative2WebMessageTypes();

} // namespace qel
