#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qel {

enum class ControlButtonID {
    back,
    home,
    overview,
    ping,
    volumeUp,
    volumeDown,
    rotation,
    snapshot,
    keyboardMapping,
    install,
    previous,
    next
};

enum class ControlButtonPlacement { bottom, right };

// What a control button's click reaches: the stream window.
class ControlButtonTarget {
public:
    virtual ~ControlButtonTarget() = default;
    virtual void backBtnClick() = 0;
    virtual void homeBtnClick() = 0;
    virtual void switchBtnClick() = 0;
    virtual void pingBtnClick() = 0;
    virtual void volumeUpBtnClick() = 0;
    virtual void volumeDownBtnClick() = 0;
    virtual void rotationBtnClick() = 0;
    virtual void snapshotBtnClick() = 0;
    virtual void keyboardMappingBtnClick() = 0;
    // The network-delay button's title.
    virtual QString pingButtonTitle() const = 0;
};

struct ControlButtonDescriptor {
    using TitleProvider = std::function<std::optional<QString>(const ControlButtonTarget&)>;
    using Action = void (ControlButtonTarget::*)();

    ControlButtonID id;
    ControlButtonPlacement placement;
    QString imageName;
    TitleProvider titleProvider; // empty: an image without a title
    Action action;
};

class ControlButtonTable {
public:
    static QString rawValue(ControlButtonID id);
    // Exactly a case name, else none.
    static std::optional<ControlButtonID> controlButtonID(const QString& rawValue);

    // The nine buttons, bottom bar first; install, previous and next have no button.
    static const std::vector<ControlButtonDescriptor>& controlButtonDescriptors();
    static const QList<ControlButtonID>& defaultBottomButtons();
    static const QList<ControlButtonID>& defaultRightButtons();

    static constexpr int rightButtonSide = 40;
    static constexpr int rightButtonSpacing = 6;

    // Where `count` buttons stand in a bar of `barSize` (bar coordinates, y down). Bottom: equal
    // shares of the width, full height. Right: 40 × 40 squares from the top, 6 apart; those
    // past the bar's bottom are clipped by the bar, which never asks for more height.
    static std::vector<QRect> buttonFrames(ControlButtonPlacement placement, int count, QSize barSize);
};

} // namespace qel
