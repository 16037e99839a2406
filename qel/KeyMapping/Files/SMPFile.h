#pragma once

#include "qel/Platform/Error.h"

#include <QByteArray>
#include <QString>

namespace qel {

// The plan a user chose for one game: only "resolutionRelatives"/"keyboardId" carries
// meaning; every other key is written with a fixed value and must be there when read.
struct SMPFile {
    QString keyboardId; // the selected plan's file name; empty: no selection

    // Keys sorted, not pretty-printed.
    QByteArray encode() const;
    static Result<SMPFile> decode(const QByteArray& data);
};

} // namespace qel
