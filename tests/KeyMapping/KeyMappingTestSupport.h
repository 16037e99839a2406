#pragma once

#include "qel/KeyMapping/Editor/KeyMappingViewModel.h"
#include "qel/KeyMapping/Input/KeyMappingKeyEvent.h"
#include "qel/KeyMapping/Input/WindowsKeyTable.h"
#include "qel/KeyMapping/Plan/ImportedKeyMappingPlan.h"
#include "qel/KeyMapping/Plan/ImportedMouseConfiguration.h"
#include "qel/KeyMapping/Plan/KeyMappingItem.h"
#include "qel/Platform/MainQueue.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qel::test {

// Mac key codes used by the key-mapping tests.
namespace MacKey {
inline constexpr quint16 a = 0, s = 1, d = 2, b = 11, q = 12, w = 13, e = 14, j = 38;
inline constexpr quint16 rightCommand = 54, command = 55, shift = 56, capsLock = 57, option = 58, control = 59,
                         rightShift = 60;
inline constexpr quint16 keypadPlus = 69;
} // namespace MacKey

// The main queue's delayed work, run by hand: time passes only in advance().
class FakeMainQueueClock {
public:
    KeyMappingViewModel::ScheduleAfter scheduler()
    {
        return [this](double seconds, std::function<void()> work) {
            auto item = std::make_shared<WorkItem>();
            scheduled_.push_back({ now_ + seconds, item, std::move(work) });
            return item;
        };
    }

    // Runs the work that falls due, earliest first, skipping cancelled work.
    void advance(double seconds)
    {
        const double until = now_ + seconds;
        for (;;) {
            auto next = scheduled_.end();
            for (auto it = scheduled_.begin(); it != scheduled_.end(); ++it) {
                if (it->due <= until + 1e-9 && (next == scheduled_.end() || it->due < next->due))
                    next = it;
            }
            if (next == scheduled_.end())
                break;
            Scheduled due = std::move(*next);
            scheduled_.erase(next);
            now_ = due.due;
            if (!due.item->isCancelled())
                due.work();
        }
        now_ = until;
    }

    // Work still waiting and not cancelled.
    int armed() const
    {
        int count = 0;
        for (const Scheduled& scheduled : scheduled_)
            count += scheduled.item->isCancelled() ? 0 : 1;
        return count;
    }

private:
    struct Scheduled {
        double due;
        std::shared_ptr<WorkItem> item;
        std::function<void()> work;
    };
    double now_ = 0;
    std::vector<Scheduled> scheduled_;
};

inline KeyMappingKeyEvent keyDown(quint16 keyCode, const QString& characters = {}, quint32 flags = 0)
{
    return { KeyMappingKeyEvent::Kind::keyDown, keyCode, characters, flags, false };
}

inline KeyMappingKeyEvent keyRepeat(quint16 keyCode, const QString& characters = {}, quint32 flags = 0)
{
    return { KeyMappingKeyEvent::Kind::keyDown, keyCode, characters, flags, true };
}

inline KeyMappingKeyEvent keyUp(quint16 keyCode, const QString& characters = {}, quint32 flags = 0)
{
    return { KeyMappingKeyEvent::Kind::keyUp, keyCode, characters, flags, false };
}

// A modifier key went down or up: the flags are those after the change.
inline KeyMappingKeyEvent flagsChanged(quint16 keyCode, quint32 flags)
{
    return { KeyMappingKeyEvent::Kind::flagsChanged, keyCode, {}, flags, false };
}

// A tap item on a key of the Windows key table, with an optional second key.
inline KeyMappingItem tapItem(
    int windowsKey, std::optional<int> secondWindowsKey = std::nullopt, QPointF point = { 0.5, 0.5 })
{
    KeyMappingItem item(KeyMappingType::tap, point);
    item.windowsKey = windowsKey;
    item.keyCode = windowsKeyInfo(windowsKey).macKeyCode;
    item.secondWindowsKey = secondWindowsKey;
    item.keyDisplayName = windowsKeyDisplayName(windowsKey);
    return item;
}

inline KeyMappingKeyBinding bindingOn(int windowsKey, std::optional<int> secondWindowsKey = std::nullopt)
{
    KeyMappingKeyBinding binding;
    binding.windowsKey = windowsKey;
    binding.keyCode = windowsKeyInfo(windowsKey).macKeyCode;
    binding.displayName = windowsKeyDisplayName(windowsKey);
    if (secondWindowsKey) {
        binding.secondWindowsKey = secondWindowsKey;
        binding.secondKeyCode = windowsKeyInfo(*secondWindowsKey).macKeyCode;
        binding.displayName += QLatin1Char('+') + windowsKeyDisplayName(*secondWindowsKey);
    }
    return binding;
}

// A move item with the default W, A, S, D bindings.
inline KeyMappingItem moveItem(QPointF point = { 0.3, 0.7 })
{
    return KeyMappingItem(KeyMappingType::move, point);
}

// A move item with the given radius, or none.
inline KeyMappingItem moveAt(QPointF point, std::optional<double> radius)
{
    KeyMappingItem item = moveItem(point);
    item.moveRadius = radius;
    return item;
}

// Mouse look on F (Windows key 70) around the centre, the trigger at (0.8, 0.8).
inline ImportedMouseConfiguration mouseLookOnF(ImportedMouseConfiguration::DragMode mode)
{
    ImportedMouseConfiguration::Drag drag;
    drag.windowsKey = 70;
    drag.mode = mode;
    drag.normalizedPoint = QPointF(0.5, 0.5);
    return { QPointF(0.8, 0.8), drag };
}

// A plan of the given file and source, with the given mappings.
inline ImportedKeyMappingPlan makePlan(
    const QString& fileName, KeyMappingPlanSource source, QList<ImportedKeyMapping> mappings = {})
{
    ImportedKeyMappingPlan plan;
    plan.fileName = fileName;
    plan.source = source;
    plan.mappings = std::move(mappings);
    return plan;
}

} // namespace qel::test
