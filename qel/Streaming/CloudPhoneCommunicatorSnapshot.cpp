/*
 * Takes a preview picture of a cloud phone and turns the SDK's reply into a snapshot for the
 * caller. captureSnapshot looks up the device, passes size, quality and format to its getPreview,
 * and reports through the completion handler; an unknown device is reported before the method
 * returns. A successful reply goes through the SnapshotInfo constructor, which copies what the
 * image reports into options, data and orientation fields, so its options describe the picture
 * received, not the request.
 */
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include "VUDevodi/QJImageObc.h"
#include "qel/Platform/Diagnostics.h"

namespace qel {

namespace {

QString formatName(CloudPhoneCommunicator::SnapshotOptions::ImageFormat format)
{
    using F = CloudPhoneCommunicator::SnapshotOptions::ImageFormat;
    switch (format) {
    case F::jpeg:
        return QStringLiteral("jpeg");
    case F::webP:
        return QStringLiteral("webP");
    case F::png:
        return QStringLiteral("png");
    }
    // Reached for a value outside the three enumerators, which a cast can produce; the description
    // then shows an empty format.
    return {};
}

} // namespace

std::optional<CloudPhoneCommunicator::SnapshotOptions::ImageFormat>
CloudPhoneCommunicator::SnapshotOptions::imageFormat(int rawValue)
{
    // The range is checked before the cast: 2 passes, while -1 and 3 give an empty optional.
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    return static_cast<ImageFormat>(rawValue);
}

QString CloudPhoneCommunicator::SnapshotOptions::description() const
{
    return QStringLiteral("SnapshotOptions(size: (%1, %2), quality: %3, format: %4)")
        .arg(size.width())
        .arg(size.height())
        .arg(quality)
        .arg(formatName(format));
}

CloudPhoneCommunicator::SnapshotInfo::SnapshotInfo(const QJImageObc& image)
{
    const QJSizeObc& imageSize = image.size();
    Diagnostics::line(QStringLiteral("obj.rotation:%1, deviceOrientation:%2")
                          .arg(static_cast<long long>(image.rotation()))
                          .arg(static_cast<long long>(image.device_rotation())));
    options.size = QSizeF(static_cast<double>(imageSize.width()), static_cast<double>(imageSize.height()));
    // No quality is read from the image, so the field holds -1 instead of the requested value.
    options.quality = -1;
    // 1 maps to webP and 2 to png; any other number, 0 included, falls back to jpeg.
    options.format = image.format() == 1 ? SnapshotOptions::ImageFormat::webP
        : image.format() == 2            ? SnapshotOptions::ImageFormat::png
                                         : SnapshotOptions::ImageFormat::jpeg;
    if (!image.imageData().isNull())
        data = image.imageData();
    rotation = static_cast<int>(image.rotation());
    deviceOrientation = static_cast<int>(image.device_rotation());
}

void CloudPhoneCommunicator::captureSnapshot(
    const QString& deviceID, const SnapshotOptions& options, SnapshotCompletion completionHandler)
{
    const auto found = device(deviceID);
    if (!found) {
        if (completionHandler)
            completionHandler(std::nullopt, deviceID,
                Error(QStringLiteral("CloudPhoneCommunicator") + QStringLiteral(".loadDeviceSnapshot"), -1));
        return;
    }
    Diagnostics::line(QStringLiteral("CloudPhoneCommunicator.captureSnapshot,设备:") + deviceID
        + QStringLiteral(",配置:") + options.description());
    // The callback captures copies of the id and the handler, and not this object, because it may
    // run after this method has returned.
    found->getPreview(makeSDKSize(options.size), static_cast<int32_t>(options.quality),
        static_cast<int>(options.format),
        [deviceID, completionHandler](const std::shared_ptr<QJImageObc>& image, const std::optional<QJError>& error) {
            if (!completionHandler)
                return;
            // An error outweighs an image that comes with it. When both are absent, the handler
            // gets two empty optionals, so an empty error alone does not mean success.
            if (image && !error) {
                completionHandler(SnapshotInfo(*image), deviceID, std::nullopt);
                return;
            }
            // Neither a picture nor an error reaches the caller as it came: the preview's reply
            // tells the page of it.
            completionHandler(std::nullopt, deviceID,
                error ? std::optional(Error(error->domain, static_cast<int>(error->code), error->localizedDescription))
                      : std::nullopt);
        });
}

} // namespace qel
