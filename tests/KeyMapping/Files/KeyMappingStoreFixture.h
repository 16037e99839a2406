#pragma once

#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Platform/Paths.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace qel::test {

using Plans = Result<KeyMappingLoadedPlans>;
using PlanResult = Result<ImportedKeyMappingPlan>;

// A store in a temporary home, and a way to wait for its answers on the main queue.
class KeyMappingStoreTest : public ::testing::Test {
protected:
    TemporaryHome home;

    static QString root() { return Paths::dataHome() + QStringLiteral("/DIVazaz/keymapping"); }
    static QString packageFolder() { return root() + QStringLiteral("/package_configs_1005"); }
    static QString customFolder() { return root() + QStringLiteral("/custom"); }
    static QString storedArchive() { return root() + QStringLiteral("/package_configs_1005.rcc"); }

    // No packaged archive, and a download address that nothing answers.
    KeyMappingConfigManager::Configuration offline() const
    {
        KeyMappingConfigManager::Configuration configuration;
        configuration.bundledArchivePath = home.filePath(QStringLiteral("no-such-bundle.rcc"));
        configuration.rccDownloadURL = QUrl(QStringLiteral("https://127.0.0.1:1/vqkfile/package_configs_1005.rcc"));
        return configuration;
    }

    // An unpacked package: the index with the given entries and the named plan files.
    static void writePackage(const QJsonArray& entries, const QMap<QString, QByteArray>& files)
    {
        ASSERT_TRUE(writeFile(packageFolder() + QStringLiteral("/dir_kmps.dir"),
            QJsonDocument(QJsonObject { { QStringLiteral("kmps"), entries } }).toJson()));
        for (auto it = files.begin(); it != files.end(); ++it)
            ASSERT_TRUE(writeFile(packageFolder() + QLatin1Char('/') + it.key(), it.value()));
    }

    // A plan file with one tap on the Windows key.
    static QByteArray planWithKey(int windowsKey)
    {
        return QStringLiteral(R"({"keyboardMappings": [{"class": "ClassKeyboardPoint",
            "data": {"key": %1, "point": {"x": 5000, "y": 5000}}}]})")
            .arg(windowsKey)
            .toUtf8();
    }

    template <typename Result> static Result await(const std::function<void(std::function<void(Result)>)>& start)
    {
        std::optional<Result> answer;
        start([&answer](Result result) {
            EXPECT_TRUE(MainQueue::isMainThread());
            answer = std::move(result);
        });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 30000));
        return answer.value_or(Result {});
    }

    static Plans load(KeyMappingConfigManager& store, const QString& packageName)
    {
        return await<Plans>([&](auto done) { store.loadPlans(packageName, done); });
    }

    // The plans' identifiers in order, or the error's code and text.
    static QStringList identifiers(const Plans& plans)
    {
        if (const Error* error = failure(plans))
            return { QStringLiteral("error %1 %2").arg(error->code).arg(error->localizedDescription()) };
        QStringList result;
        for (const ImportedKeyMappingPlan& plan : std::get<KeyMappingLoadedPlans>(plans).plans)
            result << plan.identifier();
        return result;
    }

    // Why the package's plans are missing from a load that offered the others.
    static std::optional<Error> packageError(const Plans& plans)
    {
        if (failure(plans))
            return std::nullopt;
        return std::get<KeyMappingLoadedPlans>(plans).packageError;
    }
};

} // namespace qel::test
