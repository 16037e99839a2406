/*
 * Decides whether a downloaded image may be installed. run() goes from the file inwards: it moves
 * the package into place, compares its digest when one is known, attaches it, finds the
 * application and holds that against the running bundle. The first failure ends the run and
 * travels in the result's error. When all checks pass the image stays attached and the caller must
 * detach it later; when the application is missing or refused, it is detached here.
 */
#include "QJUpdateKit/PackageInspection.h"

#include "QJUpdateKit/CodeSignature.h"
#include "QJUpdateKit/DiskImage.h"
#include "QJUpdateKit/UpdateError.h"
#include "QJUpdateKit/UpdatesDirectory.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/FileTree.h"
#include "qel/Platform/NumericCompare.h"
#include "qel/Platform/Plist.h"

#include <QDir>
#include <QFileInfo>

namespace qel {

namespace {

// A missing key gives an invalid QVariant, so absent and non-text values both answer nothing.
// Without the type test, toString() would turn a number 2 into the text "2".
std::optional<QString> stringValue(const QVariantMap& info, const QString& key)
{
    const QVariant value = info.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// The bundle is installed as it is: it must be a folder itself, and its links must stay inside
// it, or the installed client would depend on what lies beside it in the image.
std::optional<Error> checkBundleTree(const QString& application)
{
    // Errors name an entry from the bundle's own folder down, as in "Name.app/Contents/link",
    // without the mount folder's path.
    const QString name = QFileInfo(application).fileName();
    if (!FileTree::isFolder(application))
        return UpdateError::applicationNotAFolder(name).toError();
    return FileTree::walk(application, [&](const QString& relative, const struct stat& info) -> std::optional<Error> {
        if (S_ISLNK(info.st_mode) && !FileTree::linkStaysInside(application + QLatin1Char('/') + relative, application))
            return UpdateError::unsafeImageEntry(name + QLatin1Char('/') + relative).toError();
        return std::nullopt;
    });
}

// Steps from the attach on: the application inside the image against the running one.
std::optional<Error> checkApplication(const PackageInspection::Input& input, const QString& application)
{
    // Comes before anything is read from the bundle: the Info.plist below could otherwise be
    // reached through a link that leads out of it.
    if (auto error = checkBundleTree(application))
        return error;
    const auto package = Plist::readFile(Bundle(application).infoPlistPath());
    if (!package)
        return UpdateError::unreadableApplication().toError();
    const QVariantMap running = Bundle(input.runningBundlePath).infoDictionary();
    const auto runningIdentifier = stringValue(running, QStringLiteral("CFBundleIdentifier"));
    const auto packageIdentifier = stringValue(*package, QStringLiteral("CFBundleIdentifier"));
    // The optionals are compared whole, so an identifier missing on one side only is a mismatch
    // too.
    if (runningIdentifier != packageIdentifier)
        return UpdateError::bundleIdentifierMismatch(runningIdentifier, packageIdentifier).toError();
    // A missing version is an empty optional, which equals no string, so it fails here as well.
    if (stringValue(*package, QStringLiteral("CFBundleShortVersionString")) != input.info.version)
        return UpdateError::versionMismatch().toError();
    const QString runningVersion
        = stringValue(running, QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("0"));
    // The check before made the offered version the package's own, so this judges what is really
    // in the image. A result of 0 is refused too: the same version is not installed again.
    if (compareNumeric(input.info.version, runningVersion) <= 0)
        return UpdateError::notNewer().toError();
    // Without a known digest the package must come from the same signer as this application.
    if (!input.info.sha256) {
        const auto runningSigner = CodeSignature::signingIdentity(input.runningBundlePath);
        // The running signer must exist first, since two bundles without an identity would compare
        // equal.
        if (!runningSigner || CodeSignature::signingIdentity(application) != runningSigner)
            return UpdateError::checksumMismatch().toError();
    }
    return std::nullopt;
}

} // namespace

PackageInspection::Result PackageInspection::run(
    const Input& input, const std::function<void(const UpdateState&)>& report)
{
    Result result;
    // No temporary path means that the package already lies at packagePath, as for a download that
    // was kept for later.
    if (input.temporaryPath) {
        result.error = moveDownload(*input.temporaryPath, input.packagePath, input.updatesDirectory);
        if (result.error)
            return result;
    }
    report(UpdateState::verifying());
    // Read after the move, from the same path that is attached below.
    if (input.info.sha256) {
        const auto digest = FileTree::sha256(input.packagePath);
        if (!digest) {
            result.error = FileTree::fileError(QStringLiteral("无法读取安装包"), input.packagePath);
            return result;
        }
        // Only the expected digest is lowered, which relies on FileTree::sha256 answering in lower
        // case: an offered "AB12…" is compared as "ab12…".
        if (*digest != input.info.sha256->toLower()) {
            result.error = UpdateError::checksumMismatch().toError();
            return result;
        }
    }
    report(UpdateState::mounting());
    const DiskImage image(input.updatesDirectory);
    const auto attached = image.attach(input.packagePath);
    if (const Error* error = std::get_if<Error>(&attached)) {
        result.error = *error;
        return result;
    }
    const auto mounted = mountPoint(std::get<QString>(attached));
    if (!mounted) {
        result.error = UpdateError::noMountPoint().toError();
        return result;
    }
    // Stored before the application is checked, because the detach at the end needs it whatever
    // the checks answer.
    result.mountPoint = *mounted;
    if (const auto application = findApplication(*mounted)) {
        result.applicationPath = *application;
        result.error = checkApplication(input, *application);
    } else {
        result.error = UpdateError::noApplication().toError();
    }
    // Without an error the image must stay attached: the helper later takes the new application
    // out of it.
    if (result.error)
        image.detach(result.mountPoint);
    return result;
}

// Output of an unexpected shape answers nothing at whichever level it breaks, and run() turns that
// into noMountPoint.
std::optional<QString> PackageInspection::mountPoint(const QString& attachOutput)
{
    const auto plist = Plist::parse(attachOutput.toUtf8());
    if (!plist || plist->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant entities = plist->toMap().value(QStringLiteral("system-entities"));
    if (entities.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = entities.toList();
    // One entry that is not a dictionary voids the whole list, even when an earlier one has a
    // mount point. An empty list passes and falls through to the end.
    if (!std::all_of(list.begin(), list.end(), [](const QVariant& e) { return e.typeId() == QMetaType::QVariantMap; }))
        return std::nullopt;
    for (const QVariant& entry : list) {
        const QVariant point = entry.toMap().value(QStringLiteral("mount-point"));
        // An entry without a mount point is skipped, so with the first entry lacking one and the
        // second naming "/mnt/a" the answer is "/mnt/a".
        if (point.typeId() == QMetaType::QString)
            return point.toString();
    }
    return std::nullopt;
}

std::optional<QString> PackageInspection::findApplication(const QString& volume)
{
    const QDir folder(volume);
    // Sorted by name, so that with several applications the choice does not depend on the file
    // system's order.
    for (const QString& name :
        folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
        // Only the name is parsed here, by the text after its last dot and with letter case:
        // "a.b.app" matches, "a.APP" and "app" do not.
        if (QFileInfo(name).suffix() == QLatin1String("app"))
            return folder.filePath(name);
    }
    return std::nullopt;
}

} // namespace qel
