#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace qel {

// Asks the user for one file to upload. Tests answer it themselves.
class UploadFilePanel {
public:
    struct Request {
        QString directory; // where the panel starts
        QString message;
    };
    struct Answer {
        bool ok = false; // false: cancelled
        std::optional<QString> path;
    };
    using Completion = std::function<void(const Answer&)>;

    virtual ~UploadFilePanel() = default;
    // Shows the panel without a parent window; the completion runs once, on the main thread.
    virtual void present(const Request& request, Completion completion) = 0;
};

} // namespace qel
