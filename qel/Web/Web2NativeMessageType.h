#pragma once

#include <QString>

#include <array>

namespace qel {

// The types of the messages that the web interface sends to native code, in their fixed order.
// The type strings are the protocol: they are matched and written character for character.
enum class Web2NativeMessageType {
    writeLocalLog,
    batchRequestInstall,
    queryTransfileTask,
    batchRequestPreview,
    batchControlStatus,
    batchControl,
    startUpdate,
    downloadUpdate,
    openBrowser,
    pageLoaded,
    windowMin,
    windowMax,
    windowNormal,
    windowClose,
    updataToken,
    addCloundphone,
    requestDeleteCloundphone,
    cloudphoneOpen,
    cloudphoneOpenAtExist,
    closeAllCloudphone,
    closeSelectCloudphone,
    moreCloudphoneOpen,
    requestAdb,
    set,
    macGet,
    debugInspect,
    debugChangeUrl,
    requestDeivceApplication,
    controlDeivceApplication,
    openLog,
    openShoot,
    requestOpenDir,
    loginState,
    showWindFrame,
    openUpload,
    startUpload,
    closeUpload,
    requestUploadLog,
    requestUploadDelItem,
    clientClipboardData,
    requestCanOpenPrev,
    requestCanOpenMaxPrev,
    requestHasOpenPrev,
    arrangeCloundphone,
    localPreviewPath,
    openNotice,
    currentPage,
    updateCloudphoneUserstatus,
    domainWhitelist,
    encrypt,
    decrypt,
    shieldTitleDbclick,
    keyboardPlan,
    cTips,
    requestCancelDevAuthorize,
    requestStartMacroRecord,
    requestStartMacroCommand,
    requestStopMacroCommand,
    requestOpenMacroRecordVideo,
    requestDeleteMacroCommand,
    requestMacroRecordIsExist,
    outputMacroRecord,
    inputMacroRecord,
    downloadMacroRecord,
    uploadMacroRecord,
    requestOpenNewWindow,
    fromMainToChild,
    fromChildToMain,
    changeWndSize,
};

inline constexpr int web2NativeMessageTypeCount = 69;

// The type string of a case.
QString rawValue(Web2NativeMessageType type);
const std::array<Web2NativeMessageType, web2NativeMessageTypeCount>& allWeb2NativeMessageTypes();

} // namespace qel
