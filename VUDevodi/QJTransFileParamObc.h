/*
 * A plain value describing one transfer, in which an absent file name or time-out can be told from
 * an empty or zero one.
 */
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// A file transfer for QJDevice::transferFileEx: the device downloads `url` (type 0) and, for
// type 1, installs it.
class QJTransFileParamObc {
public:
    void setType(int type) { type_ = type; }
    void setUrl(const QString& url) { url_ = url; }
    void setTaskID(const QString& taskID) { taskID_ = taskID; }
    // Passing no value removes a name set earlier.
    void setFilename(const std::optional<QString>& filename) { filename_ = filename; }
    // Takes a plain number, so a time-out once set can be replaced but not removed here.
    void setTimeoutMS(uint64_t timeoutMS) { timeoutMS_ = timeoutMS; }

    int type() const { return type_; }
    const QString& url() const { return url_; }
    const QString& taskID() const { return taskID_; }
    const std::optional<QString>& filename() const { return filename_; }
    std::optional<uint64_t> timeoutMS() const { return timeoutMS_; }

private:
    int type_ = 0;
    QString url_;
    QString taskID_;
    std::optional<QString> filename_;
    std::optional<uint64_t> timeoutMS_;
};
