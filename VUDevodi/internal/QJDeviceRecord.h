#pragma once

#include "VUDevodi/QJMediaParamsObc.h"
#include "VUDevodi/QJTouchObc.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// What one simulated device received, for tests (VUDevodiTestControl::record).
struct QJDeviceRecord {
    struct TouchCall {
        enum class Kind { begin, move, end };
        Kind kind = Kind::move;
        QList<QJTouchObc> touches; // of a move
        std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now(); // when it came
    };

    QString deviceID;
    QString ipAddress;
    int port = 0;
    int transport = 0;
    QString uid;
    QString token; // as given at creation
    bool closed = false;

    QStringList refreshedTokens;
    int kickoutOtherCount = 0;

    int realPlayStarts = 0;
    int realPlayStops = 0;
    std::optional<QJMediaParamsObc> media; // of the latest start
    bool audioAttached = false;
    bool playDelegateSet = false;

    int touchBegins = 0;
    QList<QList<QJTouchObc>> touchMoves; // the latest 1000 at least (up to 1999)
    int touchEnds = 0;
    QList<TouchCall> touchCalls; // every touch call in order, the latest 1000 at least (up to 1999)
    QList<QPair<int, int>> functionKeys; // key, state
    QStringList texts;
    QString typedText; // the text field on the screen
    QStringList clipboards; // sent by the client

    QList<int> bitrates;
    QList<QPair<int, int>> imeSwitches;
    QList<bool> mutes;
    QStringList locales;
    int shakes = 0;
    QStringList shellCommands;
    QStringList transferUrls;
    QStringList installUrls;
    QStringList transferTaskIDs;
    int previews = 0;
    int diskQueries = 0;
};
