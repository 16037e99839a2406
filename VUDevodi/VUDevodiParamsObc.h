/*
 * A plain value that VUDevodi::init puts into the runtime's settings and also gives to the new
 * client.
 */
#pragma once

#include <QString>

// Client parameters for VUDevodi::init.
class VUDevodiParamsObc {
public:
    void setAppKey(const QString& appKey) { appKey_ = appKey; }
    void setIsOversea(bool isOversea) { isOversea_ = isOversea; }
    const QString& appKey() const { return appKey_; }
    bool isOversea() const { return isOversea_; }

private:
    QString appKey_;
    bool isOversea_ = false;
};
