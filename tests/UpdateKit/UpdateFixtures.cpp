#include "tests/UpdateKit/UpdateFixtures.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace qel {

void PrintTo(UpdateState::Case kind, std::ostream* out)
{
    static const char* const names[] = { "idle", "available", "downloading", "verifying", "mounting", "installing",
        "restarting", "completed", "failed", "cancelled" };
    *out << names[int(kind)];
}

void PrintTo(const UpdateState& state, std::ostream* out)
{
    PrintTo(state.kind(), out);
    if (state.progress())
        *out << " " << *state.progress();
    if (state.error())
        *out << " " << state.error()->localizedDescription().toStdString();
}

} // namespace qel

namespace qel::test {

bool FakeBundle::write(const QString& bundlePath) const
{
    QString plist = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                   "\t<key>CFBundleExecutable</key>\n\t<string>qel</string>\n");
    if (identifier)
        plist += QStringLiteral("\t<key>CFBundleIdentifier</key>\n\t<string>%1</string>\n").arg(*identifier);
    if (version)
        plist += QStringLiteral("\t<key>CFBundleShortVersionString</key>\n\t<string>%1</string>\n").arg(*version);
    plist += QStringLiteral("</dict>\n</plist>\n");
    const QString executable = bundlePath + QStringLiteral("/Contents/MacOS/qel");
    const QString script = marker.isEmpty()
        ? QStringLiteral("#!/bin/sh\nexit 0\n")
        : QStringLiteral("#!/bin/sh\necho \"%1 $#\" > '%2'\n").arg(version.value_or(QStringLiteral("-")), marker);
    return writeFile(bundlePath + QStringLiteral("/Contents/Info.plist"), plist.toUtf8())
        && writeFile(bundlePath + QStringLiteral("/Contents/Resources/notes.txt"), "release notes\n")
        && QFile::link(QStringLiteral("notes.txt"), bundlePath + QStringLiteral("/Contents/Resources/current"))
        && writeFile(executable, script.toUtf8())
        && QFile::setPermissions(executable,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther);
}

StateRecorder::StateRecorder(UpdateManager& manager)
{
    manager.setStateHandler([this](const UpdateState& state) { states_.append(state); });
}

QList<UpdateState::Case> StateRecorder::kinds() const
{
    QList<UpdateState::Case> kinds;
    for (const UpdateState& state : states_)
        kinds.append(state.kind());
    return kinds;
}

std::optional<UpdateState> StateRecorder::waitFor(UpdateState::Case kind, int timeoutMs) const
{
    std::optional<UpdateState> found;
    waitUntil(
        [&] {
            for (const UpdateState& state : states_) {
                if (state.kind() == kind) {
                    found = state;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace qel::test
