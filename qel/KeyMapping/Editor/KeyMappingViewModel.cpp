/*
 * Holds the state behind the key-mapping editor and changes it as plans are applied, saved,
 * renamed or deleted. Edits go to keyMappings and mouseConfiguration, and applyEditedMappings
 * copies them to the applied pair. matchingPlans holds the plans on offer; the selected one is
 * remembered by identifier, so changes to the list have to keep selectedPlanIdentifier in step.
 * Key capture state is separate and is dropped by resetInputState.
 */
#include "qel/KeyMapping/Editor/KeyMappingViewModel.h"

#include <algorithm>

namespace qel {

namespace {

// Any type other than move becomes a tap. A move item gets no keyCode or windowsKey, as its keys
// come in directionBindings.
KeyMappingItem itemOf(const ImportedKeyMapping& mapping)
{
    const bool isMove = mapping.type == ImportedKeyMapping::MappingType::move;
    KeyMappingItem item(isMove ? KeyMappingType::move : KeyMappingType::tap, mapping.normalizedPoint);
    if (!isMove) {
        item.keyCode = mapping.macKeyCode;
        item.windowsKey = mapping.windowsKey;
    }
    // A value below 1 counts as no second key and leaves the item's default.
    if (mapping.secondWindowsKey >= 1)
        item.secondWindowsKey = mapping.secondWindowsKey;
    item.keyDisplayName = mapping.displayName;
    item.actionDescription = mapping.actionDescription;
    item.directionBindings = mapping.directionBindings;
    item.moveRadius = mapping.moveRadius;
    return item;
}

} // namespace

KeyMappingViewModel::KeyMappingViewModel(Dependencies dependencies)
    : dependencies_(std::move(dependencies))
    , lifetime_(std::make_shared<KeyMappingViewModel*>(this))
{
    if (!dependencies_.scheduleAfter) {
        dependencies_.scheduleAfter = [](double seconds, std::function<void()> work) {
            return MainQueue::asyncAfter(seconds, std::move(work));
        };
    }
}

// Drops a key capture in progress, its conflict and the held and deferred keys, but no mapping.
// The commit is cancelled first, so that it is not left waiting for a capture that is gone.
void KeyMappingViewModel::resetInputState()
{
    cancelCaptureCommit();
    pendingKeyCapture_.reset();
    pendingKeyConflict_.reset();
    forgetHeldKeys();
    deferredModifierKeys_.clear();
    consumedDeferredModifierKeyCodes_.clear();
}

void KeyMappingViewModel::windowDidResignInput()
{
    resetInputState();
}

void KeyMappingViewModel::forgetHeldKeys()
{
    currentlyPressedKeys_.clear();
    heldPresses_.clear();
}

bool KeyMappingViewModel::addMapping(KeyMappingType type)
{
    resetInputState();
    const bool isMove = type == KeyMappingType::move;
    // A new move mapping replaces any before it, so adding never leaves two.
    if (isMove)
        keyMappings.removeIf([](const KeyMappingItem& item) { return item.type == KeyMappingType::move; });
    keyMappings.append(KeyMappingItem(type, nextDefaultPoint()));
    return isMove;
}

void KeyMappingViewModel::removeMapping(const QUuid& id)
{
    const QUuid removed = id; // the caller may pass the id of an item in the list
    // Only the edited list shrinks; appliedKeyMappings keeps the mapping until the edits are
    // applied.
    keyMappings.removeIf([&removed](const KeyMappingItem& item) { return item.id() == removed; });
    if (pendingKeyCapture_ && pendingKeyCapture_->mappingID == removed)
        resetInputState();
}

// The pointer leads into keyMappings and may dangle once the list is added to, shrunk or replaced,
// so use it at once. Null when the id is unknown.
KeyMappingItem* KeyMappingViewModel::editedKeyMapping(const QUuid& id)
{
    const auto found = std::find_if(
        keyMappings.begin(), keyMappings.end(), [&id](const KeyMappingItem& item) { return item.id() == id; });
    return found == keyMappings.end() ? nullptr : &*found;
}

// Spreads new taps over a 5 by 5 grid in steps of 0.08 from the centre. With 7 taps, 7 % 5 = 2
// gives x 0.66 and 7 / 5 = 1 gives y 0.58; the 26th tap starts again at 0.5, 0.5.
QPointF KeyMappingViewModel::nextDefaultPoint() const
{
    const auto taps = std::count_if(keyMappings.begin(), keyMappings.end(),
        [](const KeyMappingItem& item) { return item.type == KeyMappingType::tap; });
    const double x = std::min(0.9, 0.5 + 0.08 * static_cast<double>(taps % 5));
    const double y = std::min(0.9, 0.5 + 0.08 * static_cast<double>((taps / 5) % 5));
    return { x, y };
}

void KeyMappingViewModel::applyPlan(const ImportedKeyMappingPlan& plan, const std::optional<QString>& packageName,
    int matchingPlanCount, bool omitPlanCount, bool rememberSelection)
{
    QList<KeyMappingItem> items;
    for (const ImportedKeyMapping& mapping : plan.mappings)
        items.append(itemOf(mapping));
    mouseConfiguration = plan.mouseConfiguration;
    selectedPlanFileName = plan.fileName;
    selectedPlanIdentifier = plan.identifier();
    if (rememberSelection && packageName && dependencies_.saveSelectedPlan)
        dependencies_.saveSelectedPlan(plan, *packageName);
    if (packageName)
        autoLoadedPackageName = packageName;

    // A plan with neither keys nor mouse settings is selected, but the mapping lists and the
    // applied settings remain those from before. Mouse settings alone are enough to go on.
    if (items.isEmpty() && plan.mouseConfiguration.isEmpty()) {
        keyMappingStatusText = QStringLiteral("已匹配 ") + plan.fileName + QStringLiteral("，但暂无 Mac 可用按键");
        return;
    }
    keyMappings = items;
    appliedKeyMappings = items;
    appliedMouseConfiguration = plan.mouseConfiguration;
    // Both values go in with one arg call, so a %2 inside the file name is not taken for a
    // placeholder.
    keyMappingStatusText = QStringLiteral("已应用 %1，共 %2 个按键").arg(plan.fileName, QString::number(items.size()));
    if (!omitPlanCount)
        keyMappingStatusText += QStringLiteral("，可选 %1 个方案").arg(matchingPlanCount);
}

void KeyMappingViewModel::applyEditedMappings()
{
    appliedKeyMappings = keyMappings;
    appliedMouseConfiguration = mouseConfiguration;
    // Held presses began under the old mappings, so they are not carried over to the new ones.
    forgetHeldKeys();
}

void KeyMappingViewModel::startBlankPlan(const std::optional<QString>& packageName)
{
    if (packageName && !packageName->isEmpty())
        autoLoadedPackageName = packageName;
    resetInputState();
    keyMappings.clear();
    mouseConfiguration = {};
    appliedMouseConfiguration = {};
    selectedPlanFileName.reset();
    selectedPlanIdentifier.reset();
    keyMappingStatusText = QStringLiteral("已新建空白方案，请添加按键后保存");
}

// Falls back to the first plan when nothing is selected or the selection is no longer on offer;
// none when the list is empty.
std::optional<ImportedKeyMappingPlan> KeyMappingViewModel::selectedOrFirstPlan() const
{
    if (std::optional<ImportedKeyMappingPlan> selected = plan(selectedPlanIdentifier))
        return selected;
    if (matchingPlans.isEmpty())
        return std::nullopt;
    return matchingPlans.first();
}

std::optional<ImportedKeyMappingPlan> KeyMappingViewModel::plan(const std::optional<QString>& identifier) const
{
    if (!identifier)
        return std::nullopt;
    for (const ImportedKeyMappingPlan& candidate : matchingPlans) {
        if (candidate.identifier() == *identifier)
            return candidate;
    }
    return std::nullopt;
}

void KeyMappingViewModel::planDidSave(const ImportedKeyMappingPlan& saved)
{
    const auto found = std::find_if(matchingPlans.begin(), matchingPlans.end(),
        [&saved](const ImportedKeyMappingPlan& candidate) { return candidate.identifier() == saved.identifier(); });
    // A plan saved again keeps its place in the list; a new one goes to the front.
    if (found != matchingPlans.end())
        *found = saved;
    else
        matchingPlans.prepend(saved);
    selectedPlanFileName = saved.fileName;
    selectedPlanIdentifier = saved.identifier();
    keyMappingStatusText = QStringLiteral("已保存自定义方案：") + saved.fileName;
}

void KeyMappingViewModel::planDidRename(const ImportedKeyMappingPlan& from, const ImportedKeyMappingPlan& to)
{
    // Taken before the replacement, since `from` may refer to the very item that is overwritten.
    const QString oldIdentifier = from.identifier();
    const auto found = std::find_if(matchingPlans.begin(), matchingPlans.end(),
        [&oldIdentifier](const ImportedKeyMappingPlan& candidate) { return candidate.identifier() == oldIdentifier; });
    if (found != matchingPlans.end())
        *found = to;
    if (selectedPlanIdentifier == oldIdentifier) {
        selectedPlanFileName = to.fileName;
        selectedPlanIdentifier = to.identifier();
    }
    keyMappingStatusText = QStringLiteral("已重命名方案");
}

void KeyMappingViewModel::planDidDelete(const ImportedKeyMappingPlan& deleted)
{
    // Copied first, as removeIf may destroy the plan that `deleted` refers to.
    const QString identifier = deleted.identifier();
    matchingPlans.removeIf(
        [&identifier](const ImportedKeyMappingPlan& candidate) { return candidate.identifier() == identifier; });
    if (selectedPlanIdentifier == identifier) {
        if (matchingPlans.isEmpty()) {
            selectedPlanFileName.reset();
            selectedPlanIdentifier.reset();
            keyMappings.clear();
            mouseConfiguration = {};
            appliedMouseConfiguration = {};
        } else {
            // applyPlan selects it.
            const ImportedKeyMappingPlan first = matchingPlans.first();
            // No plan count is shown, the choice is not saved, and the status text set by this
            // call is replaced below.
            applyPlan(first, autoLoadedPackageName, 0, true, false);
        }
    }
    keyMappingStatusText = QStringLiteral("已删除自定义方案");
}

void KeyMappingViewModel::showNoPlans(const QString& packageName)
{
    autoLoadedPackageName = packageName;
    matchingPlans.clear();
    selectedPlanFileName.reset();
    selectedPlanIdentifier.reset();
    keyMappingStatusText = packageName == noGamePackageName ? QStringLiteral("暂无自定义方案，可新建并保存")
                                                            : QStringLiteral("未找到匹配方案：") + packageName;
}

void KeyMappingViewModel::showPlanLoadFailure(const Error& error)
{
    matchingPlans.clear();
    selectedPlanFileName.reset();
    selectedPlanIdentifier.reset();
    keyMappingStatusText = QStringLiteral("按键方案加载失败：") + error.localizedDescription();
}

// Only the text changes: plans already listed stay on offer.
void KeyMappingViewModel::showPackageFailure(const Error& error)
{
    keyMappingStatusText = QStringLiteral("按键配置包加载失败，仅提供自定义方案：") + error.localizedDescription();
}

void KeyMappingViewModel::showPackageNameUnavailable(const QString& packageName, const std::optional<Error>& error)
{
    autoLoadedPackageName = packageName;
    keyMappingStatusText = QStringLiteral("未获取到当前游戏包名，可使用自定义方案");
    if (error)
        keyMappingStatusText += QStringLiteral("：") + error->localizedDescription();
}

} // namespace qel
