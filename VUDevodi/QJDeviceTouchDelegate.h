#pragma once

#include "VUDevodi/QJTouchObc.h"

#include <QList>

// Receiver of a touch sequence: begin, the full list of current touches after every change, end.
class QJDeviceTouchDelegate {
public:
    virtual ~QJDeviceTouchDelegate() = default;

    virtual void touchBegin() = 0;
    virtual void touchMove(const QList<QJTouchObc>& touches) = 0;
    virtual void touchEnd() = 0;
};
