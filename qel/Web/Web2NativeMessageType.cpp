/*
 * Turns message type values into their protocol strings and offers the list of all types. The
 * numeric value of a type is its index in the string table, so the table, the enum in the header
 * and web2NativeMessageTypeCount have to change together. Both functions build their array on the
 * first call, keep it in a local static and answer later calls from it.
 */
#include "qel/Web/Web2NativeMessageType.h"

namespace qel {

namespace {
// Entry i belongs to the enumerator with value i: windowMin has value 10 and "window-min" stands
// at index 10. A string inserted in the middle here but not in the enum shifts the meaning of all
// later types. Too many strings do not compile, while too few leave null pointers at the end.
constexpr std::array<const char*, web2NativeMessageTypeCount> typeStrings = {
    "write-local-log",
    "batch-request-install",
    "query-transfile-task",
    "batch-request-preview",
    "batch-control-status",
    "batch-control",
    "start-update",
    "download-update",
    "open-browser",
    "page-loaded",
    "window-min",
    "window-max",
    "window-normal",
    "window-close",
    "updata-token",
    "add-cloundphone",
    "request-delete-cloundphone",
    "cloudphone-open",
    "cloudphone-open-at-exist",
    "close-all-cloudphone",
    "close-select-cloudphone",
    "more-cloudphone-open",
    "request-adb",
    "set",
    "mac-get",
    "debug-inspect",
    "debug-change-url",
    "request-deivce-application",
    "control-deivce-application",
    "open-log",
    "open-shoot",
    "request-open-dir",
    "loginState",
    "showWindFrame",
    "open-upload",
    "start-upload",
    "close-upload",
    "request-upload-log",
    "request-upload-del-item",
    "client-clipboardData",
    "request-can-open-prev",
    "request-can-open-max-prev",
    "request-has-open-prev",
    "arrange-cloundphone",
    "local-preview-path",
    "open-notice",
    "current-page",
    "update-cloudphone-userstatus",
    "domain-whitelist",
    "encrypt",
    "decrypt",
    "shield-title-dbclick",
    "keyboard-plan",
    "c-tips",
    "request-cancel-dev-authorize",
    "request-start-macro-record",
    "request-start-macro-command",
    "request-stop-macro-command",
    "request-open-macro-record-video",
    "request-delete-macro-command",
    "request-macro-record-is-exist",
    "output-macro-record",
    "input-macro-record",
    "download-macro-record",
    "upload-macro-record",
    "request-open-new-window",
    "from-main-to-child",
    "from-child-to-main",
    "change-wnd-size",
};
} // namespace

// The checked at() throws std::out_of_range for a number cast to the enum that lies outside the
// table.
QString rawValue(Web2NativeMessageType type)
{
    // Made once: handlers compare every message's type with these.
    static const std::array<QString, web2NativeMessageTypeCount> texts = [] {
        std::array<QString, web2NativeMessageTypeCount> made;
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = QString::fromLatin1(typeStrings[i]);
        return made;
    }();
    return texts.at(static_cast<size_t>(type));
}

// Counting from 0 works because no enumerator has an explicit value; a gap would put values
// without a name in the list.
const std::array<Web2NativeMessageType, web2NativeMessageTypeCount>& allWeb2NativeMessageTypes()
{
    static const std::array<Web2NativeMessageType, web2NativeMessageTypeCount> all = [] {
        std::array<Web2NativeMessageType, web2NativeMessageTypeCount> cases {};
        for (size_t i = 0; i < cases.size(); ++i)
            cases[i] = static_cast<Web2NativeMessageType>(i);
        return cases;
    }();
    return all;
}

} // namespace qel
