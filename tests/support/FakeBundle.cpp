/*
 * Writes a minimal application folder whose property list, relative link and runnable script give
 * a test something to inspect, copy and start.
 */
#include "tests/support/FakeBundle.h"

#include "tests/support/TestSupport.h"

#include <QFile>

namespace qel::test {

bool FakeBundle::write(const QString& bundlePath) const
{
    QString plist = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                   "\t<key>CFBundleExecutable</key>\n\t<string>qel</string>\n");
    // An unset identifier or version leaves its key out, while an empty string writes an empty
    // value. Values go in unescaped, so they must be valid XML text.
    if (identifier)
        plist += QStringLiteral("\t<key>CFBundleIdentifier</key>\n\t<string>%1</string>\n").arg(*identifier);
    if (version)
        plist += QStringLiteral("\t<key>CFBundleShortVersionString</key>\n\t<string>%1</string>\n").arg(*version);
    plist += QStringLiteral("</dict>\n</plist>\n");
    const QString executable = bundlePath + QStringLiteral("/Contents/MacOS/qel");
    // With version 1.0.0 and two arguments the script writes "1.0.0 2" to the marker file; an
    // unset version shows as "-".
    const QString script = marker.isEmpty()
        ? QStringLiteral("#!/bin/sh\nexit 0\n")
        : QStringLiteral("#!/bin/sh\necho \"%1 $#\" > '%2'\n").arg(version.value_or(QStringLiteral("-")), marker);
    // The first failing step ends the chain with false.
    return writeFile(bundlePath + QStringLiteral("/Contents/Info.plist"), plist.toUtf8())
        && writeFile(bundlePath + QStringLiteral("/Contents/Resources/notes.txt"), "release notes\n")
        && QFile::link(QStringLiteral("notes.txt"), bundlePath + QStringLiteral("/Contents/Resources/current"))
        && writeFile(executable, script.toUtf8())
        && QFile::setPermissions(executable,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther);
}

} // namespace qel::test
