#include "QJUpdateKit/UpdateProgressWindowController.h"

#include "QJUpdateKit/UpdateManager.h"
#include "qel/Platform/WindowCentring.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QWindow>

namespace qel {

namespace {

constexpr int sideMargin = 28;
constexpr int topMargin = 25;
constexpr int detailGap = 9;
constexpr int progressGap = 18;
constexpr int buttonGap = 18;
constexpr int buttonWidth = 86;
constexpr int buttonSpacing = 10;

// A one-line label that cuts a text too long for it at its end; text() keeps the whole text.
class TruncatingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        style()->drawItemText(
            &painter, contentsRect(), int(alignment()), palette(), isEnabled(), shown, foregroundRole());
    }
};

} // namespace

// A dialog-type window without minimise and maximise buttons of its own. It honours a close
// request only while its title bar offers the close button: where the window manager draws one
// anyway, the request is ignored. The application's quit closes every window first and stops
// at one that refuses, so the close that a quit asks for is always accepted.
class UpdateProgressWindowController::Window : public QWidget {
public:
    Window()
        : QWidget(nullptr, flags(true))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    static Qt::WindowFlags flags(bool closable)
    {
        Qt::WindowFlags made = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (closable)
            made |= Qt::WindowCloseButtonHint;
        return made;
    }

    bool closable() const { return windowFlags().testFlag(Qt::WindowCloseButtonHint); }
    // Whether a minimised window comes back at once: window managers may draw a minimise button
    // all the same, and a mandatory offer must stay in sight, even when the window manager
    // minimises the main window with it.
    void setKeptInSight(bool kept) { keptInSight_ = kept; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            quitting_ = true;
            // A quit that another window refused leaves the rule as it was.
            QTimer::singleShot(0, this, [this] { quitting_ = false; });
        }
        return false;
    }

    void closeEvent(QCloseEvent* event) override
    {
        if (closable() || quitting_)
            event->accept();
        else
            event->ignore();
    }

    void changeEvent(QEvent* event) override
    {
        if (keptInSight_ && event->type() == QEvent::WindowStateChange && windowState().testFlag(Qt::WindowMinimized)) {
            QTimer::singleShot(0, this, [this] {
                setWindowState(windowState() & ~Qt::WindowMinimized);
                raise();
                activateWindow();
            });
        }
        QWidget::changeEvent(event);
    }

private:
    bool quitting_ = false;
    bool keptInSight_ = false;
};

UpdateProgressWindowController::UpdateProgressWindowController(UpdateManager& manager)
    : manager_(&manager)
    , window_(std::make_unique<Window>())
{
    window_->setWindowTitle(QStringLiteral("应用更新"));
    window_->setFixedSize(contentWidth, contentHeight);

    statusLabel_ = new QLabel(QStringLiteral("准备更新"), window_.get());
    QFont statusFont = statusLabel_->font();
    statusFont.setPixelSize(16);
    statusFont.setWeight(QFont::Medium);
    statusLabel_->setFont(statusFont);

    detailLabel_ = new TruncatingLabel(window_.get());
    QPalette secondary = detailLabel_->palette();
    QColor secondaryText = secondary.color(QPalette::WindowText);
    secondaryText.setAlphaF(0.5);
    secondary.setColor(QPalette::WindowText, secondaryText);
    detailLabel_->setPalette(secondary);

    progress_ = new QProgressBar(window_.get());
    progress_->setTextVisible(false);
    progress_->setRange(0, progressSteps);
    progress_->setValue(0);

    cancelButton_ = new QPushButton(QStringLiteral("取消"), window_.get());
    updateButton_ = new QPushButton(QStringLiteral("立即更新"), window_.get());
    connect(cancelButton_, &QPushButton::clicked, this, &UpdateProgressWindowController::cancelClicked);
    connect(updateButton_, &QPushButton::clicked, this, &UpdateProgressWindowController::updateClicked);
    layOut();
}

UpdateProgressWindowController::~UpdateProgressWindowController() = default;

QWidget* UpdateProgressWindowController::window() const
{
    return window_.get();
}

// Labels and bar span 28 to 412; the update button ends at 412 and the cancel button 10 before
// it; each control keeps its natural height, and a hidden one keeps its place.
void UpdateProgressWindowController::layOut()
{
    const int width = contentWidth - 2 * sideMargin;
    int top = topMargin;
    statusLabel_->setGeometry(sideMargin, top, width, statusLabel_->sizeHint().height());
    top += statusLabel_->height() + detailGap;
    detailLabel_->setGeometry(sideMargin, top, width, detailLabel_->sizeHint().height());
    top += detailLabel_->height() + progressGap;
    progress_->setGeometry(sideMargin, top, width, progress_->sizeHint().height());
    top += progress_->height() + buttonGap;
    const int updateLeft = contentWidth - sideMargin - buttonWidth;
    updateButton_->setGeometry(updateLeft, top, buttonWidth, updateButton_->sizeHint().height());
    cancelButton_->setGeometry(
        updateLeft - buttonSpacing - buttonWidth, top, buttonWidth, cancelButton_->sizeHint().height());
}

void UpdateProgressWindowController::show(const UpdateState& state)
{
    using Case = UpdateState::Case;
    const auto step = [this](const QString& status, const QString& detail) {
        statusLabel_->setText(status);
        detailLabel_->setText(detail);
        updateButton_->hide();
        cancelButton_->setEnabled(false);
    };
    if (state.kind() != Case::idle)
        window_->setKeptInSight(state.kind() == Case::available && state.info()->isMandatory);
    switch (state.kind()) {
    case Case::idle:
        return;
    case Case::available: {
        const UpdateInfo info = *state.info();
        statusLabel_->setText(QStringLiteral("发现新版本 ") + info.version);
        detailLabel_->setText(
            info.releaseNotes && !info.releaseNotes->isEmpty() ? *info.releaseNotes : QStringLiteral("准备下载更新"));
        progress_->hide();
        updateButton_->show();
        updateButton_->setEnabled(true);
        // A mandatory release leaves "立即更新" as the only way on.
        cancelButton_->setText(QStringLiteral("稍后更新"));
        cancelButton_->setVisible(!info.isMandatory);
        setCloseButtonVisible(!info.isMandatory);
        break;
    }
    case Case::downloading: {
        const double fraction = *state.progress();
        statusLabel_->setText(QStringLiteral("正在下载更新"));
        detailLabel_->setText(QStringLiteral("已下载 ") + QString::number(qint64(100 * fraction)) + QLatin1Char('%'));
        showDeterminate(fraction);
        updateButton_->hide();
        cancelButton_->setText(QStringLiteral("取消"));
        cancelButton_->setEnabled(true);
        setCloseButtonVisible(false);
        break;
    }
    case Case::verifying:
        step(QStringLiteral("正在校验安装包"), QStringLiteral("请稍候"));
        showIndeterminate();
        break;
    case Case::mounting:
        step(QStringLiteral("正在准备安装"), QStringLiteral("正在挂载 DMG"));
        showIndeterminate();
        break;
    case Case::installing:
        step(QStringLiteral("正在安装更新"), QStringLiteral("请不要退出应用"));
        showIndeterminate();
        break;
    case Case::restarting:
        step(QStringLiteral("更新完成，正在重启"), QStringLiteral("应用即将重新打开"));
        showDeterminate(1.0);
        break;
    case Case::completed:
        step(QStringLiteral("更新完成"), QString());
        showDeterminate(1.0);
        break;
    // The update has stopped and nothing in the window leads on: it can always be closed now.
    case Case::failed:
        step(QStringLiteral("更新失败"), state.error()->localizedDescription());
        stopAnimation();
        setCloseButtonVisible(true);
        break;
    case Case::cancelled:
        step(QStringLiteral("已取消更新"), QString());
        stopAnimation();
        setCloseButtonVisible(true);
        break;
    }
    present();
}

void UpdateProgressWindowController::setMainWindow(QWidget* mainWindow)
{
    if (mainWindow_)
        mainWindow_->removeEventFilter(this);
    mainWindow_ = mainWindow;
    if (mainWindow_)
        mainWindow_->installEventFilter(this);
}

bool UpdateProgressWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The main window appearing after the window would cover it, and one that gets a new native
    // window (the web view's surface asks for one) is no longer the one the window manager
    // knows as the parent: on the next turn the window becomes its transient again and comes
    // forward.
    if (watched == mainWindow_ && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)) {
        QTimer::singleShot(0, this, [this] {
            if (window_->isVisible())
                present();
        });
    }
    return false;
}

// The window manager keeps a transient above its parent, and reads the parent when the window
// is mapped: a window already on screen is taken down first.
void UpdateProgressWindowController::keepAboveMainWindow()
{
    if (!mainWindow_ || !mainWindow_->windowHandle())
        return;
    window_->winId();
    QWindow* own = window_->windowHandle();
    const WId parent = mainWindow_->internalWinId();
    if (own->transientParent() == mainWindow_->windowHandle() && transientOf_ == parent)
        return;
    window_->hide();
    own->setTransientParent(mainWindow_->windowHandle());
    transientOf_ = parent;
}

void UpdateProgressWindowController::present()
{
    keepAboveMainWindow();
    if (!window_->isVisible())
        window_->show();
    centreOnScreen(window_.get());
    window_->raise();
    window_->activateWindow();
}

void UpdateProgressWindowController::close()
{
    window_->hide();
}

void UpdateProgressWindowController::cancelClicked()
{
    if (manager_)
        manager_->cancel();
}

void UpdateProgressWindowController::updateClicked()
{
    if (!manager_)
        return;
    if (std::optional<UpdateInfo> offered = manager_->takePendingUpdate())
        manager_->startUpdate(*offered);
}

bool UpdateProgressWindowController::isCloseButtonVisible() const
{
    return window_->closable();
}

void UpdateProgressWindowController::setCloseButtonVisible(bool visible)
{
    if (window_->closable() == visible)
        return;
    // A new set of flags takes the window down; present() shows it again.
    window_->setWindowFlags(Window::flags(visible));
}

void UpdateProgressWindowController::showDeterminate(double value)
{
    progress_->setRange(0, progressSteps);
    progress_->setValue(qRound(value * progressSteps));
    progress_->show();
}

// A bar without a range runs the style's busy animation.
void UpdateProgressWindowController::showIndeterminate()
{
    progress_->setRange(0, 0);
    progress_->show();
}

// The busy animation cannot stand still: a stopped indeterminate bar is shown empty.
void UpdateProgressWindowController::stopAnimation()
{
    if (progress_->maximum() == 0) {
        progress_->setRange(0, progressSteps);
        progress_->setValue(0);
    }
    progress_->show();
}

} // namespace qel
