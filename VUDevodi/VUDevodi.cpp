/*
 * The client's entry points, a thin layer over the one SdkRuntime that all clients share.
 * getDeviceParams answers later through the events scheduler with simulated parameters, while
 * createDevice answers at once: it builds the device, hands it to the runtime and then starts the
 * simulated connection.
 */
#include "VUDevodi/VUDevodi.h"

#include "VUDevodi/internal/DeviceState.h"

#include <QCryptographicHash>

void VUDevodi::sdkInit(const QString& logPath)
{
    SdkRuntime::instance().withSettings([&](SdkRuntime::Settings& settings) { settings.logPath = logPath; });
}

std::shared_ptr<VUDevodi> VUDevodi::init(const VUDevodiParamsObc& params)
{
    SdkRuntime::instance().withSettings([&](SdkRuntime::Settings& settings) { settings.clientParams = params; });
    return std::make_shared<VUDevodi>(params);
}

void VUDevodi::sdkCleanup()
{
    SdkRuntime::instance().cleanup();
}

VUDevodi::VUDevodi(const VUDevodiParamsObc& params)
    : params_(params)
{
}

void VUDevodi::getDeviceParams(const QString& deviceID, const QString& uid, const QString& token,
    std::function<void(const std::shared_ptr<QJDeviceParamsObc>&, const std::optional<QJError>&)> completion)
{
    auto& runtime = SdkRuntime::instance();
    const auto answer = runtime.withSettings([&](SdkRuntime::Settings& settings) {
        // Counted when asked, even without a completion; a device with no scripted answer gets
        // parameters.
        ++settings.paramsRequests[deviceID];
        return settings.paramsAnswers.value(deviceID, SdkRuntime::ParamsAnswer::parameters);
    });
    // Captures copies of the arguments and nothing of the client, which may be released before the
    // answer runs.
    runtime.events().after(runtime.callbackDelayMs(), [=] {
        if (!completion)
            return;
        switch (answer) {
        case SdkRuntime::ParamsAnswer::nothing:
            // Neither parameters nor an error, so a completion must be ready for both to be
            // absent.
            return completion(nullptr, std::nullopt);
        case SdkRuntime::ParamsAnswer::error:
            return completion(nullptr, QJError { QJErrorDomain, 404, QStringLiteral("Unknown device.") });
        case SdkRuntime::ParamsAnswer::parameters:
            break;
        }
        // A stable simulated address per device.
        const QByteArray hash = QCryptographicHash::hash(deviceID.toUtf8(), QCryptographicHash::Md5);
        auto params = std::make_shared<QJDeviceParamsObc>();
        params->setDeviceID(deviceID);
        params->setIpAddress(
            QStringLiteral("10.%1.%2.%3").arg(uint8_t(hash[0])).arg(uint8_t(hash[1])).arg(uint8_t(hash[2])));
        // The byte spreads ports from 20000 to 24080 in steps of 16: 10 gives 20160. The cast
        // keeps bytes above 127 from becoming negative where char is signed.
        params->setPort(uint16_t(20000 + uint8_t(hash[3]) * 16));
        params->setUid(uid);
        params->setTransport(0);
        params->setToken(token);
        completion(params, std::nullopt);
    });
}

std::shared_ptr<QJDevice> VUDevodi::createDevice(
    const std::shared_ptr<QJDeviceParamsObc>& params, const std::shared_ptr<QJDeviceDelegate>& delegate, QJError* error)
{
    // `error` may be null and is written only on failure, so success leaves its old content in
    // place.
    auto fail = [error](const QString& text) -> std::shared_ptr<QJDevice> {
        if (error)
            *error = QJError { QJErrorDomain, -1, text };
        return nullptr;
    };
    if (!params || params->deviceID().isEmpty())
        return fail(QStringLiteral("The device parameters have no device id."));
    auto& runtime = SdkRuntime::instance();
    const QString deviceID = params->deviceID();
    // Asked before the device is built, so a refused one never reaches the runtime.
    if (runtime.withSettings(
            [&](SdkRuntime::Settings& settings) { return settings.refusedDevices.contains(deviceID); }))
        return fail(QStringLiteral("The device was refused."));
    auto device = std::make_shared<QJDevice>(params, delegate);
    runtime.adopt(device);
    connectSimulatedDevice(device);
    return device;
}
