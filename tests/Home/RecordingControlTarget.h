/*
 * Stands in for whatever the control buttons act on: each click override appends a fixed word to
 * one shared list, so a test can check which actions ran and in what order.
 */
#pragma once

#include "qel/Home/ControlButtonTable.h"

#include <QStringList>

namespace qel::test {

// Records which control-button actions ran, by name.
class RecordingControlTarget : public ControlButtonTarget {
public:
    QStringList calls;
    // Handed out by pingButtonTitle on each call, so a test can change it midway.
    QString pingTitle = "0ms";
    void backBtnClick() override { calls << "back"; }
    void homeBtnClick() override { calls << "home"; }
    void switchBtnClick() override { calls << "switch"; }
    void pingBtnClick() override { calls << "ping"; }
    void volumeUpBtnClick() override { calls << "volumeUp"; }
    void volumeDownBtnClick() override { calls << "volumeDown"; }
    void rotationBtnClick() override { calls << "rotation"; }
    void snapshotBtnClick() override { calls << "snapshot"; }
    void keyboardMappingBtnClick() override { calls << "keyboardMapping"; }
    QString pingButtonTitle() const override { return pingTitle; }
};

} // namespace qel::test
