#pragma once

#include "qel/KeyMapping/Plan/KeyMappingDirection.h"
#include "qel/KeyMapping/Plan/KeyMappingItem.h"

#include <QWidget>

#include <map>

class QLabel;
class QPushButton;

namespace qel {

// The small popup in which a move mapping's four direction keys are assigned: its title over
// a 3 × 3 grid of the up, left, down and right buttons around "移动". It closes when the user
// clicks elsewhere. Each direction button is named by the mapping's id text, "|" and the
// direction, which the capture action reads from it.
class KeyMappingEditPopover : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentWidth = 170;
    static constexpr int contentHeight = 178;

    // A popup of `parent`'s window; it frees itself when it closes.
    KeyMappingEditPopover(const KeyMappingItem& mapping, QWidget* parent);

    // Opens beside `marker`'s right-hand edge, centred on it.
    void showRelativeTo(const QWidget& marker);

    QLabel* titleLabel() const { return titleLabel_; }
    QPushButton* directionButton(KeyMappingDirection direction) const;

    // The binding's display name, or the direction's character when the mapping has none.
    static QString directionTitle(const KeyMappingItem& mapping, KeyMappingDirection direction);

signals:
    // A direction button was clicked: the key of that direction is to be captured.
    void captureKeyClicked(QPushButton* button);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* titleLabel_ = nullptr;
    std::map<KeyMappingDirection, QPushButton*> directionButtons_;
};

} // namespace qel
