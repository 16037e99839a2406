#pragma once

#include "qel/Platform/Error.h"
#include "qel/Web/DownloadProgress.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QProgressBar;

namespace qel {

class BusyIndicator;
class LaunchLogoView;
class SettingsManager;
class WebContentManager;

// The launch window's content: the product on a gradient while the web package is fetched,
// with the manager's steps and progress; hands over 0.5 s after the outcome, whatever it was.
// Main thread only.
class LaunchViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int viewWidth = 600;
    static constexpr int viewHeight = 400;
    static constexpr double startDelaySeconds = 0.3;
    static constexpr double handOverDelaySeconds = 0.5;

    LaunchViewController(WebContentManager& contentManager, SettingsManager& settings, QWidget* parent = nullptr);
    ~LaunchViewController() override;

    std::optional<QString> urlString;
    std::optional<QString> webVersion;
    std::function<void()> completionHandler;

    void startWebContentDownload();
    void onDownloadProgress(const DownloadProgress& progress);
    void onDownloadStepChanged(DownloadStep step);
    void onDownloadCompleted(const QUrl& indexURL);
    void onDownloadFailed(const Error& error);

    QLabel* statusLabel() const { return statusLabel_; }
    QProgressBar* progressBar() const { return progressBar_; }
    BusyIndicator* loadingIndicator() const { return loadingIndicator_; }
    QLabel* versionLabel() const { return versionLabel_; }
    LaunchLogoView* logoView() const { return logoView_; }
    // The version line: "版本 " and the bundle's short version, "1.0.0" when it has none.
    static QString versionText(const QVariant& shortVersion);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void layoutViews();
    void animateLogo();
    void updateStatus(const QString& text);
    void completeLaunch();
    void failLaunch(const Error& error);
    void handOverLater();

    WebContentManager& contentManager_;
    SettingsManager& settings_;
    bool didAppear_ = false;

    LaunchLogoView* logoView_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* subtitleLabel_ = nullptr;
    BusyIndicator* loadingIndicator_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QGraphicsOpacityEffect* statusOpacity_ = nullptr;
    QLabel* versionLabel_ = nullptr;
};

} // namespace qel
