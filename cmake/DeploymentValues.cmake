# Values that a deployment sets at build time. Each is a cache variable with
# its documented default; code reads them only through qel/Platform/BuildValues.h.
set(QEL_API_BASE_URL "https://api.qel.example/api" CACHE STRING "Service API base URL (authDomain of the uploader)")
set(QEL_VERSION_BASE_URL "https://api.qel.example/api" CACHE STRING "Version-check base URL")
set(QEL_RESOURCE_BASE_URL "https://res.qel.example" CACHE STRING "Resource base URL (key-mapping plan package)")
set(QEL_DEFAULT_WEB_PACKAGE_URL "https://res.qel.example/web/web.zip" CACHE STRING "Web package downloaded when no release record names one")
set(QEL_SDK_APP_KEY "0000000000000000" CACHE STRING "Streaming SDK application key (16 digits)")
set(QEL_RSA_PUBLIC_KEY_PEM "" CACHE STRING "RSA public key (PEM) of the storage credential exchange")
set(QEL_USER_STORE_KEY_TEXT_1 "qel-user-store-prefix" CACHE STRING "Fixed prefix (21 characters) of the user store key text")
set(QEL_USER_STORE_KEY_TEXT_2 "qel-user-store-tail" CACHE STRING "Fixed suffix (19 characters) of the user store key text")
set(QEL_USER_STORE_SERVICE_NAME "com.qel.client.user" CACHE STRING "Service name (19 characters, reverse-DNS) of the user store key when the bundle has no identifier")
set(QEL_DEFAULT_SENTRY_DSN "" CACHE STRING "Crash-report DSN used when Info.plist names none; empty: none")
set(QEL_DISPLAY_NAME "qel" CACHE STRING "Product display name: the main window title")
