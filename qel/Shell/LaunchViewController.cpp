/*
 * Builds the launch screen, starts the web package download shortly after its first showing, and
 * turns the content manager's callbacks into bar movement, status text and a final hand-over.
 * Showing the widget leads to the logo animation, the spinner and the download. Progress reports
 * drive the bar, while step reports drive the status text. Success and failure both end in
 * handOverLater(), which runs the owner's completionHandler, so urlString and webVersion have to
 * be set before the download starts and completes respectively.
 */
#include "qel/Shell/LaunchViewController.h"

#include "qel/Platform/Bundle.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Shell/LaunchLayout.h"
#include "qel/Shell/LaunchLogoView.h"
#include "qel/Web/BusyIndicator.h"
#include "qel/Web/WebContentManager.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QShowEvent>

#include <algorithm>

namespace qel {

namespace {
constexpr int logoSize = 120;
constexpr int progressBarWidth = 300;
constexpr int statusWidth = 400;
constexpr int statusReservedLines = 3;
// A fraction of 0.4567 becomes step 457, fine enough for the bar to glide.
constexpr int progressScale = 1000; // the bar's steps for the fraction 0 to 1
const QString bundledWebVersion = QStringLiteral("1.202.0");

// Sizes are the design's points, which are device-independent pixels: a point size would grow
// with the screen's dots per inch and no longer fit the 600 x 400 window.
QLabel* makeLabel(const QString& text, int pixelSize, bool bold, double alpha, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The transparent background lets the gradient painted by the parent show through behind the
    // text.
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, %1); background: transparent;").arg(alpha));
    return label;
}
} // namespace

LaunchViewController::LaunchViewController(
    WebContentManager& contentManager, SettingsManager& settings, QWidget* parent)
    : QWidget(parent)
    , contentManager_(contentManager)
    , settings_(settings)
{
    // Sized before setupUI(), whose layoutViews() reads size(). The widget is still hidden, so Qt
    // holds back the resize event and resizeEvent() does not run while the child pointers are
    // null.
    resize(viewWidth, viewHeight);
    setupUI();
    Diagnostics::line(QStringLiteral("✅ LaunchViewController 已加载"));
}

LaunchViewController::~LaunchViewController()
{
    Diagnostics::line(QStringLiteral("🗑️ LaunchViewController 已释放"));
}

QString LaunchViewController::versionText(const QVariant& shortVersion)
{
    // Only a variant that holds a string is used as it is, even an empty one; a null variant or a
    // number gives the fallback.
    const QString version
        = shortVersion.typeId() == QMetaType::QString ? shortVersion.toString() : QStringLiteral("1.0.0");
    return QStringLiteral("版本 ") + version;
}

void LaunchViewController::setupUI()
{
    logoView_ = new LaunchLogoView(this);
    titleLabel_ = makeLabel(QStringLiteral("qel"), 36, true, 1.0, this);
    subtitleLabel_ = makeLabel(QStringLiteral("远程设备控制"), 14, false, 0.8, this);
    loadingIndicator_ = new BusyIndicator(this);
    QPalette palette = loadingIndicator_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    loadingIndicator_->setPalette(palette);
    progressBar_ = new QProgressBar(this);
    progressBar_->setRange(0, progressScale);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    statusLabel_ = makeLabel(QStringLiteral("正在启动..."), 12, false, 0.9, this);
    statusLabel_->setWordWrap(true);
    // A child widget has no opacity property of its own, so the status text is faded through this
    // effect. The label owns it, and updateStatus() animates it.
    statusOpacity_ = new QGraphicsOpacityEffect(statusLabel_);
    statusOpacity_->setOpacity(1.0);
    statusLabel_->setGraphicsEffect(statusOpacity_);
    versionLabel_ = makeLabel(
        versionText(Bundle::main().infoValue(QStringLiteral("CFBundleShortVersionString"))), 10, false, 0.5, this);
    layoutViews();
}

// Runs once from setupUI(), on each resize and after each change of the status text, since a
// wrapped text can alter the column's height. It only reads sizes and sets geometry, so repeating
// it is harmless.
void LaunchViewController::layoutViews()
{
    LaunchLayout::Sizes sizes;
    sizes.view = size();
    sizes.logo = logoSize;
    sizes.title = titleLabel_->sizeHint();
    sizes.subtitle = subtitleLabel_->sizeHint();
    sizes.spinner = loadingIndicator_->size();
    sizes.progressBar = QSize(progressBarWidth, progressBar_->sizeHint().height());
    // Room for a few lines always, so that a longer text does not move the screen around.
    const int reserved = statusReservedLines * statusLabel_->fontMetrics().lineSpacing();
    // Three lines are reserved even for a short text; only a text that wraps to more than that at
    // 400 pixels makes the column taller.
    sizes.status = QSize(statusWidth, std::max(reserved, statusLabel_->heightForWidth(statusWidth)));
    sizes.version = versionLabel_->sizeHint();
    const LaunchLayout layout = LaunchLayout::arrange(sizes);
    logoView_->setLogoRect(layout.logo);
    titleLabel_->setGeometry(layout.title);
    subtitleLabel_->setGeometry(layout.subtitle);
    loadingIndicator_->setGeometry(layout.spinner);
    progressBar_->setGeometry(layout.progressBar);
    statusLabel_->setGeometry(layout.status);
    versionLabel_->setGeometry(layout.version);
}

void LaunchViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

void LaunchViewController::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    // Only the rounded shape is filled; the corners outside it are left unpainted.
    rounded.addRoundedRect(rect(), 20, 20);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, QColor::fromRgbF(0.4f, 0.49f, 0.92f));
    gradient.setColorAt(1, QColor::fromRgbF(0.46f, 0.29f, 0.64f));
    painter.fillPath(rounded, gradient);
}

void LaunchViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Together with didAppear_ this keeps the download from being started again by a
    // later showing.
    if (didAppear_ || event->spontaneous())
        return;
    didAppear_ = true;
    Diagnostics::line(QStringLiteral("✅ LaunchViewController 已显示"));
    MainQueue::asyncAfter(startDelaySeconds, this, [this] {
        Diagnostics::line(QStringLiteral("🎬 开始加载动画"));
        animateLogo();
        loadingIndicator_->startAnimation();
        startWebContentDownload();
    });
}

void LaunchViewController::animateLogo()
{
    // The animations have no start value, so Qt takes the property's current value when they
    // start. Without these two lines they would run from 1 to 1 and show nothing.
    logoView_->setScale(0.5);
    logoView_->setOpacity(0);
    auto* group = new QParallelAnimationGroup(this);
    for (const char* property : { "opacity", "scale" }) {
        auto* animation = new QPropertyAnimation(logoView_, property, group);
        animation->setDuration(800);
        animation->setEndValue(1.0);
        animation->setEasingCurve(QEasingCurve::OutQuad);
        group->addAnimation(animation);
    }
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void LaunchViewController::startWebContentDownload()
{
    // The callbacks are handed to the manager and may be called after this widget is gone.
    // QPointer then reads null and the call is dropped. They are installed before the address is
    // checked, so that both the bundled and the download path have them in place.
    QPointer<LaunchViewController> self(this);
    contentManager_.setCompletion(DownloadCompletion {
        [self](const DownloadProgress& progress) {
            if (self)
                self->onDownloadProgress(progress);
        },
        [self](DownloadStep step) {
            if (self)
                self->onDownloadStepChanged(step);
        },
        [self](const QUrl& indexURL) {
            if (self)
                self->onDownloadCompleted(indexURL);
        },
        [self](const Error& error) {
            if (self)
                self->onDownloadFailed(error);
        },
    });
    const QString address = urlString.value_or(QString());
    const QUrl url(address, QUrl::StrictMode);
    // QUrl accepts relative references, so "web/package.zip" is valid but has no scheme and cannot
    // be downloaded from. Such an address, like a missing one, goes to the bundled content
    // instead.
    if (address.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        contentManager_.activateBundledContent(WebContentManager::invalidAddressError(address));
        return;
    }
    // Clears what an earlier attempt may have left before starting. The bundled flag matters
    // beyond the download, because completeLaunch() reads it to choose the version to store.
    contentManager_.setProgress(DownloadProgress {});
    contentManager_.setUsingBundledContent(false);
    contentManager_.setDownloadURL(url);
    contentManager_.setRetryCount(0);
    contentManager_.startDownload();
}

// Moves the bar only. The status message is logged but not displayed; the visible text comes from
// onDownloadStepChanged().
void LaunchViewController::onDownloadProgress(const DownloadProgress& progress)
{
    Diagnostics::line(QStringLiteral("总进度: ") + QString::number(progress.overallProgress * 100) + QLatin1Char('%'));
    Diagnostics::line(QStringLiteral("当前步骤: ") + downloadStepRawValue(progress.currentStep));
    Diagnostics::line(QStringLiteral("状态: ") + progress.statusMessage);
    // With no start value the bar moves on from where it stands now, so successive reports do not
    // make it jump back.
    auto* animation = new QPropertyAnimation(progressBar_, "value", this);
    animation->setDuration(300);
    animation->setEndValue(int(std::lround(progress.overallProgress * progressScale)));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void LaunchViewController::onDownloadStepChanged(DownloadStep step)
{
    Diagnostics::line(QStringLiteral("步骤变更: %1 [%2/%3]")
                          .arg(downloadStepRawValue(step))
                          .arg(downloadStepNumber(step))
                          .arg(downloadStepTotal));
    updateStatus(downloadStepRawValue(step));
}

void LaunchViewController::onDownloadCompleted(const QUrl& indexURL)
{
    Diagnostics::line(QStringLiteral("✅ 完成！文件位置: ") + indexURL.toString());
    completeLaunch();
}

void LaunchViewController::onDownloadFailed(const Error& error)
{
    Diagnostics::line(QStringLiteral("❌ 失败: ") + error.localizedDescription());
    failLaunch(error);
}

void LaunchViewController::updateStatus(const QString& text)
{
    auto* sequence = new QSequentialAnimationGroup(this);
    auto* fadeOut = new QPropertyAnimation(statusOpacity_, "opacity", sequence);
    fadeOut->setDuration(200);
    fadeOut->setEndValue(0.0);
    auto* fadeIn = new QPropertyAnimation(statusOpacity_, "opacity", sequence);
    fadeIn->setDuration(200);
    fadeIn->setEndValue(1.0);
    sequence->addAnimation(fadeOut);
    sequence->addAnimation(fadeIn);
    // The text is swapped between the two fades, 200 ms in, when the label is invisible. The
    // layout is redone at the same moment, so a change of height is not seen on the old text.
    connect(fadeOut, &QPropertyAnimation::finished, this, [this, text] {
        statusLabel_->setText(text);
        layoutViews();
    });
    sequence->start(QAbstractAnimation::DeleteWhenStopped);
}

void LaunchViewController::completeLaunch()
{
    Diagnostics::line(QStringLiteral("✅ 加载完成"));
    updateStatus(QStringLiteral("启动完成 ✓"));
    loadingIndicator_->stopAnimation();
    // Records the version of the content actually in use: the bundled one when the manager fell
    // back to it, otherwise webVersion, or "1.0" if none was given. It is stored before the
    // hand-over, so completionHandler can rely on it. A failed launch stores nothing.
    settings_.set(
        contentManager_.isUsingBundledContent() ? bundledWebVersion : webVersion.value_or(QStringLiteral("1.0")),
        SettingKey::webVersion);
    handOverLater();
}

void LaunchViewController::failLaunch(const Error& error)
{
    loadingIndicator_->stopAnimation();
    progressBar_->setValue(0);
    updateStatus(QStringLiteral("Web 资源下载失败：") + error.localizedDescription());
    handOverLater();
}

void LaunchViewController::handOverLater()
{
    // The 0.5 s leaves time for the 0.4 s status fade to finish. The handler is looked up when the
    // delay ends, so it may be set until then; an empty one is skipped, since calling an empty
    // std::function throws.
    MainQueue::asyncAfter(handOverDelaySeconds, this, [this] {
        if (completionHandler)
            completionHandler();
    });
}

} // namespace qel
