#pragma once

#include "qel/KeyMapping/Plan/ImportedKeyMapping.h"
#include "qel/KeyMapping/Plan/ImportedMouseConfiguration.h"
#include "qel/KeyMapping/Plan/KeyMappingPlanSource.h"

#include <QList>
#include <QString>

namespace qel {

// The package name that plans of a stream with no detected game are kept and looked up under.
inline const QString noGamePackageName = QStringLiteral("daz.ezedeza.ziveze");

// A plan read from a plan file.
struct ImportedKeyMappingPlan {
    QString fileName;
    // The package-name pattern the plan was found under, or the package name.
    QString packagePattern;
    QList<ImportedKeyMapping> mappings;
    ImportedMouseConfiguration mouseConfiguration;
    KeyMappingPlanSource source = KeyMappingPlanSource::packageConfigs;

    // The source's raw value, "|" and the file name: how the rest of the client names a plan.
    QString identifier() const { return rawValue(source) + QLatin1Char('|') + fileName; }

    bool operator==(const ImportedKeyMappingPlan&) const = default;
};

} // namespace qel
