/*
 * Holds the fixed data of the control buttons and computes their rectangles. ControlButtonBars
 * makes a button from each descriptor, names it with rawValue and calls the descriptor's action on
 * the target when it is clicked. The default lists say which ids go into which bar and in what
 * order, and buttonFrames turns a position in such a list into a rectangle. The descriptors and
 * default lists are built on first use and handed out by reference.
 */
#include "qel/Home/ControlButtonTable.h"

#include <array>

namespace qel {

namespace {

// Both lookups search this table, so its order is free. It also names install, previous and next,
// which have no descriptor.
const std::array<std::pair<ControlButtonID, const char*>, 12> rawValues { {
    { ControlButtonID::back, "back" },
    { ControlButtonID::home, "home" },
    { ControlButtonID::overview, "overview" },
    { ControlButtonID::ping, "ping" },
    { ControlButtonID::volumeUp, "volumeUp" },
    { ControlButtonID::volumeDown, "volumeDown" },
    { ControlButtonID::rotation, "rotation" },
    { ControlButtonID::snapshot, "snapshot" },
    { ControlButtonID::keyboardMapping, "keyboardMapping" },
    { ControlButtonID::install, "install" },
    { ControlButtonID::previous, "previous" },
    { ControlButtonID::next, "next" },
} };

// Wraps a constant text as a provider, so fixed titles and the ping button's live one are asked
// for in the same way.
ControlButtonDescriptor::TitleProvider fixedTitle(const QString& title)
{
    return [title](const ControlButtonTarget&) { return std::optional<QString>(title); };
}

} // namespace

QString ControlButtonTable::rawValue(ControlButtonID id)
{
    for (const auto& [candidate, raw] : rawValues)
        if (candidate == id)
            return QString::fromLatin1(raw);
    return {};
}

std::optional<ControlButtonID> ControlButtonTable::controlButtonID(const QString& rawValue)
{
    for (const auto& [id, raw] : rawValues)
        if (rawValue == QLatin1String(raw))
            return id;
    // The comparison is exact, including case: "volumeup" finds nothing.
    return std::nullopt;
}

const std::vector<ControlButtonDescriptor>& ControlButtonTable::controlButtonDescriptors()
{
    using ID = ControlButtonID;
    using P = ControlButtonPlacement;
    using T = ControlButtonTarget;
    // An empty provider means a button without a title. The image name can differ from the id's
    // text, as with keyboardMapping and "keyboard". The ping title is asked of the target because
    // it changes with the network delay.
    static const std::vector<ControlButtonDescriptor> table {
        { ID::back, P::bottom, QStringLiteral("back"), {}, &T::backBtnClick },
        { ID::home, P::bottom, QStringLiteral("home"), {}, &T::homeBtnClick },
        { ID::overview, P::bottom, QStringLiteral("overview"), {}, &T::switchBtnClick },
        { ID::ping, P::right, QStringLiteral("ping"),
            [](const T& target) { return std::optional<QString>(target.pingButtonTitle()); }, &T::pingBtnClick },
        { ID::volumeUp, P::right, QStringLiteral("volumeUp"), fixedTitle(QStringLiteral("加")), &T::volumeUpBtnClick },
        { ID::volumeDown, P::right, QStringLiteral("volumeDown"), fixedTitle(QStringLiteral("减")),
            &T::volumeDownBtnClick },
        { ID::rotation, P::right, QStringLiteral("rotation"), fixedTitle(QStringLiteral("旋转")),
            &T::rotationBtnClick },
        { ID::snapshot, P::right, QStringLiteral("snapshot"), fixedTitle(QStringLiteral("截图")),
            &T::snapshotBtnClick },
        { ID::keyboardMapping, P::right, QStringLiteral("keyboard"), fixedTitle(QStringLiteral("按键")),
            &T::keyboardMappingBtnClick },
    };
    return table;
}

const QList<ControlButtonID>& ControlButtonTable::defaultBottomButtons()
{
    static const QList<ControlButtonID> ids { ControlButtonID::back, ControlButtonID::home, ControlButtonID::overview };
    return ids;
}

const QList<ControlButtonID>& ControlButtonTable::defaultRightButtons()
{
    // List order is screen order: the first id gets the topmost place in the right bar.
    static const QList<ControlButtonID> ids { ControlButtonID::ping, ControlButtonID::volumeUp,
        ControlButtonID::volumeDown, ControlButtonID::rotation, ControlButtonID::snapshot,
        ControlButtonID::keyboardMapping };
    return ids;
}

std::vector<QRect> ControlButtonTable::buttonFrames(ControlButtonPlacement placement, int count, QSize barSize)
{
    std::vector<QRect> frames;
    // A negative count must not reach reserve, which would take it as a huge unsigned size.
    if (count <= 0)
        return frames;
    frames.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (placement == ControlButtonPlacement::bottom) {
            // Edges rounded from the exact shares, so the buttons tile the bar without a gap.
            const int left = qRound(double(barSize.width()) * i / count);
            // This is the same formula as the next button's left edge. A bar 100 wide with three
            // buttons has edges at 0, 33, 67 and 100, so the widths are 33, 34 and 33.
            const int right = qRound(double(barSize.width()) * (i + 1) / count);
            frames.emplace_back(left, 0, right - left, barSize.height());
        } else {
            // Right-bar buttons keep a fixed size and step whatever the bar's height, so the last
            // ones can lie beyond its lower edge.
            frames.emplace_back(0, i * (rightButtonSide + rightButtonSpacing), rightButtonSide, rightButtonSide);
        }
    }
    return frames;
}

} // namespace qel
