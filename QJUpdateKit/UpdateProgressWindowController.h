#pragma once

#include "QJUpdateKit/UpdateState.h"

#include <QObject>
#include <QPointer>
#include <qwindowdefs.h>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace qel {

class UpdateManager;

// The self-update's small window: the offered release with its two buttons, then the
// download, the checking, mounting and restarting steps, and a failure or cancellation.
// The manager makes it on first use and hands it every state. Main thread only.
class UpdateProgressWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int contentWidth = 440;
    static constexpr int contentHeight = 190;
    // The progress bar's steps between 0 and 1.
    static constexpr int progressSteps = 1000;

    // The cancel button calls the manager's cancel(); the update button starts its offer. The
    // manager is held weakly.
    explicit UpdateProgressWindowController(UpdateManager& manager);
    ~UpdateProgressWindowController() override;

    // Displays the state; every state but `idle` first brings the window forward.
    void show(const UpdateState& state);
    // Activates the application, shows the window above the main window (its transient, once
    // the main window is on screen) and centres it on its screen.
    void present();
    void close();
    // The client's main window: the window stays above it, also when it appears later.
    void setMainWindow(QWidget* mainWindow);

    void cancelClicked();
    void updateClicked();

    QWidget* window() const;
    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* detailLabel() const { return detailLabel_; }
    QProgressBar* progress() const { return progress_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* updateButton() const { return updateButton_; }
    // Whether the title bar offers a close button (and a close request is honoured).
    bool isCloseButtonVisible() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Window;

    void keepAboveMainWindow();
    void setCloseButtonVisible(bool visible);
    void showDeterminate(double value);
    void showIndeterminate();
    void stopAnimation();
    void layOut();

    QPointer<UpdateManager> manager_;
    QPointer<QWidget> mainWindow_;
    WId transientOf_ = 0; // the main window's native window when the window was made its transient
    std::unique_ptr<Window> window_;
    QLabel* statusLabel_;
    QLabel* detailLabel_;
    QProgressBar* progress_;
    QPushButton* cancelButton_;
    QPushButton* updateButton_;
};

} // namespace qel
