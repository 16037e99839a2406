#pragma once

#include <QWidget>

#include <functional>

class QMenuBar;

namespace qel {

// The main window: a titled, resizable top-level window around one content view whose
// close button asks its delegate first.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 1325;
    static constexpr int contentHeight = 740;
    static constexpr int minimumWidth = 800;
    static constexpr int minimumHeight = 600;

    // The window takes the content over.
    explicit MainWindow(QWidget* content);

    QWidget* content() const { return content_; }
    QMenuBar* menuBar() const { return menuBar_; }
    // Answers whether the window may close; unset: it may.
    void setShouldClose(std::function<bool(MainWindow*)> shouldClose) { shouldClose_ = std::move(shouldClose); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* content_;
    QMenuBar* menuBar_;
    std::function<bool(MainWindow*)> shouldClose_;
};

} // namespace qel
