#pragma once

#include "qel/Platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <curl/system.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace qel {

// Sends object-store PUTs through libcurl on a thread of its own, the body read straight
// from its file, so a large upload moves at the speed of the link (Qt's transport hands an
// upload body between two threads 16 KB at a time). Requests go through the proxy that
// Qt's network access would use for the same address. Used on the main thread; progress
// and completions arrive there, never after the transport is gone.
class UploadTransport {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    struct Request {
        QUrl url;
        Headers headers;
        // The body: the file at `filePath`, or `bytes` when no path is given.
        QString filePath;
        QByteArray bytes;
        // An upload that moves no byte for this long ends with a time-out.
        std::chrono::milliseconds idleTimeout { 60000 };
        // Progress is reported at most this often, besides the first and the last report.
        std::chrono::milliseconds progressInterval { 500 };
    };
    struct Response {
        // Set when no HTTP answer came; the texts are those of Qt's network errors.
        std::optional<Error> transportError;
        std::optional<int> status;
        QByteArray body;
        // The body's file could not be opened or read to its end.
        bool bodyUnreadable = false;
    };
    using Progress = std::function<void(qint64 sent, qint64 total)>;
    using Finished = std::function<void(const Response& response)>;

    UploadTransport();
    // Uploads under way are dropped without a callback.
    ~UploadTransport();
    UploadTransport(const UploadTransport&) = delete;
    UploadTransport& operator=(const UploadTransport&) = delete;

    void put(Request request, Progress progress, Finished finished);

private:
    struct Transfer;

    void run();
    void start(std::unique_ptr<Transfer> transfer);
    void finish(std::unique_ptr<Transfer> transfer, int result);
    void reportProgress(Transfer& transfer, qint64 sent, qint64 total);
    static std::size_t readBody(char* buffer, std::size_t size, std::size_t count, void* transfer);
    static int rewindBody(void* transfer, curl_off_t offset, int origin);
    static std::size_t collectAnswer(char* data, std::size_t size, std::size_t count, void* transfer);
    static int onProgress(void* transfer, curl_off_t, curl_off_t, curl_off_t total, curl_off_t sent);

    // Expires with the transport: posted callbacks look at it on the main thread.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    void* multi_ = nullptr;
    std::mutex mutex_;
    std::deque<std::unique_ptr<Transfer>> pending_;
    bool stopping_ = false;
    // The worker's own: the transfers it is running.
    std::unordered_map<void*, std::unique_ptr<Transfer>> active_;
    std::thread thread_;
};

} // namespace qel
