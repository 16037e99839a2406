#pragma once

#include "VUDevodi/QJDeviceTouchDelegate.h"

#include <QString>
#include <QStringList>

namespace qel::test {

// A touch delegate that writes each call as text: "begin", "end", or "move" followed by
// "index:x,y" per touch with two decimals.
class TouchRecorder : public QJDeviceTouchDelegate {
public:
    void touchBegin() override { calls.append(QStringLiteral("begin")); }
    void touchMove(const QList<QJTouchObc>& touches) override
    {
        QString call = QStringLiteral("move");
        for (const QJTouchObc& touch : touches)
            call += QStringLiteral(" %1:%2,%3").arg(touch.index()).arg(touch.x(), 0, 'f', 2).arg(touch.y(), 0, 'f', 2);
        calls.append(call);
    }
    void touchEnd() override { calls.append(QStringLiteral("end")); }

    QStringList take() { return std::exchange(calls, {}); }
    QStringList calls;
};

} // namespace qel::test
