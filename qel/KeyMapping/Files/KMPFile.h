#pragma once

#include "qel/Platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace qel {

// A point of a plan file, in logic units (10000 per axis).
struct LogicPoint {
    double x = 0;
    double y = 0;
    bool operator==(const LogicPoint&) const = default;
};

// A point of a swipe path; its timing plays no part in any rule.
struct LogicTimingPoint {
    double x = 0;
    double y = 0;
    std::optional<double> timing;
    bool operator==(const LogicTimingPoint&) const = default;
};

// The "data" object of a plan-file entry, as the reader sees it: every field optional.
struct WindowsKeyboardMappingData {
    std::optional<int> key; // a value that is not an integer reads as absent
    std::optional<int> secondKey; // 0: none
    std::optional<LogicPoint> point;
    std::optional<LogicPoint> origin;
    std::optional<QList<LogicTimingPoint>> curve;
    std::optional<int> leftKey;
    std::optional<int> upKey;
    std::optional<int> rightKey;
    std::optional<int> downKey;
    std::optional<QString> description;
    std::optional<QString> moreDescription;
    std::optional<double> radius;
    std::optional<int> mode; // 0 sight, 1 view
    std::optional<double> sensitivity;
    std::optional<double> sensitivityY;
    std::optional<double> sensitivityExX;
    std::optional<double> sensitivityExY;
    bool operator==(const WindowsKeyboardMappingData&) const = default;
};

// One entry of a plan file: its class and its data.
struct WindowsKeyboardMapping {
    QString mappingClass;
    WindowsKeyboardMappingData data;
    bool operator==(const WindowsKeyboardMapping&) const = default;
};

// A plan file: a JSON object whose "keyboardMappings" (absent: none) lists the entries.
struct KMPFile {
    QList<WindowsKeyboardMapping> keyboardMappings;

    // Fails on bad JSON, a missing "class", "data", "x" or "y", or a value of the wrong type.
    static Result<KMPFile> decode(const QByteArray& data);
};

} // namespace qel
