/*
 * Maps each message type to its protocol string by position: the enum value is the index into the
 * table. The enum, the table and native2WebMessageTypeCount therefore have to change together.
 */
#include "qel/Web/Native2WebMessageType.h"

namespace qel {

namespace {
// Index 0 is responseAdb and index 39 responseMacGet. A string in the wrong place compiles but
// sends messages under another type's name, and a missing one leaves a null pointer at the end.
constexpr std::array<const char*, native2WebMessageTypeCount> typeStrings = {
    "response-adb",
    "batch-response-install",
    "response-query-transfile-task",
    "batch-response-preview",
    "batch-control-status",
    "open-upload",
    "response-deivce-application",
    "download-update-progress",
    "restart-device",
    "response-updata-token",
    "response-token-auth-fail",
    "window-max",
    "window-normal",
    "upload-detail",
    "upload-progress",
    "upload-complete",
    "obs-upload-fail",
    "upload-state",
    "press-title",
    "release-key",
    "upload-log",
    "response-showWindow-shortcut-key",
    "response-show-message-box",
    "adb-launcher-changeImage",
    "notify-power-suspend",
    "notify-power-resumeAutomatic",
    "show-keyboard-select-plan",
    "notify-open-new-cloudphone",
    "notify-cancel-dev-authorize",
    "notify-stop-macro-record",
    "notify-stop-macro",
    "from-main-to-macro",
    "from-macro-to-main",
    "response-input-macro-record",
    "response-download-macro-record",
    "upload-macro-record-complete",
    "response-macro-record-is-exist",
    "response-file-dir",
    "response-report-event",
    "response-mac-get",
};
} // namespace

QString rawValue(Native2WebMessageType type)
{
    // at() throws for a value outside the table instead of reading past it.
    return QString::fromLatin1(typeStrings.at(static_cast<size_t>(type)));
}

const std::array<Native2WebMessageType, native2WebMessageTypeCount>& allNative2WebMessageTypes()
{
    // Filled once, on first use, by casting 0 to 39; this works because no enumerator sets a value
    // of its own.
    static const std::array<Native2WebMessageType, native2WebMessageTypeCount> all = [] {
        std::array<Native2WebMessageType, native2WebMessageTypeCount> cases {};
        for (size_t i = 0; i < cases.size(); ++i)
            cases[i] = static_cast<Native2WebMessageType>(i);
        return cases;
    }();
    return all;
}

} // namespace qel
