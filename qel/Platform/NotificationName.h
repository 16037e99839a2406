#pragma once

#include <QString>

// The names the notification centre's posts go by, each spelled here once.
namespace qel::NotificationName {

// A user record was saved: the user signed in.
inline const QString userLogin = QStringLiteral("user_login");
// The stored user record was deleted: the user signed out.
inline const QString userLogout = QStringLiteral("user_logout");
// An aspect ratio chosen for the stream windows.
inline const QString aspectRatioCommand = QStringLiteral("aspectRatioCommand");
// A stream window became the key window.
inline const QString streamWindowDidBecomeKey = QStringLiteral("streamWindowDidBecomeKey");

} // namespace qel::NotificationName
