/*
 * Stacks a menu bar and one content widget in a top-level window, and lets a callback veto
 * closing.
 */
#include "qel/Shell/MainWindow.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QVBoxLayout>

namespace qel {

MainWindow::MainWindow(QWidget* content)
    : QWidget(nullptr, Qt::Window)
    , content_(content)
    , menuBar_(new QMenuBar(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(menuBar_);
    // Adding the content to the layout makes it this window's child, deleted with it.
    layout->addWidget(content_);
    resize(contentWidth, contentHeight);
    setMinimumSize(minimumWidth, minimumHeight);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (shouldClose_ && !shouldClose_(this)) {
        // An ignored close event leaves the window open.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace qel
