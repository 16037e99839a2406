// Plan files and the key-mapping model, both ways.
#include "qel/KeyMapping/Files/KeyMappingConfigManager.h"

#include "qel/KeyMapping/Input/WindowsKeyTable.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace qel {

namespace {

// Translates between decoded plan-file entries and the key-mapping model, in both directions. On
// the way in, parsePlan decodes the bytes and passes the same entry list to convertWindowsMapping
// for keys and makeMouseConfiguration for the mouse. On the way out, exportKMPData first checks
// that the numbers can be written, then gathers one JSON object per writable item, the mouse
// entries and a list of what was lost. Files hold coordinates in logic units while the model holds
// fractions of logicSize, so values cross through normalized and logicInteger. Nothing here reads
// or writes a file or keeps state between calls.
constexpr double logicSize = KeyMappingConfigManager::logicSize;
// Written as the radius of a move item that has none; it is in logic units, so it skips
// logicInteger.
constexpr int defaultLogicRadius = 1200;

// Divides each axis by logicSize and clamps the result to 0..1: half of logicSize gives 0.5, twice
// logicSize gives 1.0 and a negative value gives 0.0. A clamped point does not regain its old
// value on export.
QPointF normalized(const LogicPoint& point)
{
    auto axis = [](double value) {
        const double n = value / logicSize;
        return n <= 0 ? 0.0 : (n > 1 ? 1.0 : n);
    };
    return QPointF(axis(point.x), axis(point.y));
}

// Halves away from zero, as std::round does.
int logicInteger(double normalizedValue)
{
    // The cast is defined only when the rounded value fits an int, so exportKMPData runs
    // unwritableValue over its input before this is reached.
    return static_cast<int>(std::round(normalizedValue * logicSize));
}

// Tests the value after the same scaling and rounding as logicInteger, so both agree at the
// limits: a scaled 2147483647.4 rounds down and passes, while 2147483647.5 rounds up to 2147483648
// and fails. Infinity and NaN fail too.
bool writableLogicValue(double normalizedValue)
{
    const double scaled = std::round(normalizedValue * logicSize);
    return std::isfinite(scaled) && scaled >= -2147483648.0 && scaled <= 2147483647.0;
}

bool writablePoint(QPointF point)
{
    return writableLogicValue(point.x()) && writableLogicValue(point.y());
}

// The first value of the items and the mouse that a plan file cannot hold.
std::optional<QString> unwritableValue(
    const QList<KeyMappingItem>& items, const ImportedMouseConfiguration& mouseConfiguration)
{
    // The returned word completes the error message in exportKMPData. Items are checked before the
    // mouse, and the first hit ends the search.
    for (const KeyMappingItem& item : items) {
        if (!writablePoint(item.normalizedPoint))
            return QStringLiteral("point");
        // The radius matters only for move items, the ones that write it. An unset radius passes
        // because the default is written instead.
        if (item.type == KeyMappingType::move && item.moveRadius && !writableLogicValue(*item.moveRadius))
            return QStringLiteral("radius");
    }
    if (mouseConfiguration.triggerPoint && !writablePoint(*mouseConfiguration.triggerPoint))
        return QStringLiteral("trigger point");
    if (const auto& drag = mouseConfiguration.drag) {
        if (!writablePoint(drag->normalizedPoint))
            return QStringLiteral("mouse-look centre");
        // The factors are written as JSON doubles without rounding to int, so they need no range
        // check; they must only be finite, since JSON has no number for infinity or NaN.
        if (!std::isfinite(drag->sensitivityX) || !std::isfinite(drag->sensitivityY))
            return QStringLiteral("mouse-look factor");
    }
    return std::nullopt;
}

// Builds the tap mapping shared by point and curve entries. The caller has already checked that
// key and point are present. A missing second key becomes 0.
ImportedKeyMapping tapMapping(const WindowsKeyboardMappingData& data, int key, const LogicPoint& point)
{
    ImportedKeyMapping mapping;
    mapping.type = ImportedKeyMapping::MappingType::tap;
    mapping.windowsKey = key;
    mapping.secondWindowsKey = data.secondKey.value_or(0);
    mapping.normalizedPoint = normalized(point);
    mapping.displayName = windowsKeyDisplayName(key);
    mapping.macKeyCode = windowsKeyInfo(key).macKeyCode;
    // An empty description stays unset. This mirrors addCommonData, which writes an unset
    // description as an empty string, so "none" survives a round trip.
    if (data.description && !data.description->isEmpty())
        mapping.actionDescription = data.description;
    return mapping;
}

// Binds one direction to a single key; the second-key members stay empty because a disc entry has
// one key per direction.
KeyMappingKeyBinding discBinding(int key)
{
    return { windowsKeyInfo(key).macKeyCode, key, std::nullopt, std::nullopt, windowsKeyDisplayName(key) };
}

// The data keys every written entry carries besides its own.
void addCommonData(QJsonObject& data, const std::optional<QString>& description)
{
    // The data object is changed in place, and an inserted key replaces an existing one of the
    // same name.
    data.insert(QStringLiteral("description"), description.value_or(QString()));
    data.insert(QStringLiteral("moreDescription"), QString());
    data.insert(QStringLiteral("extraData"), QString());
    data.insert(QStringLiteral("hintVisible"), true);
    data.insert(QStringLiteral("hintOffset"), QJsonObject { { QStringLiteral("x"), 0 }, { QStringLiteral("y"), 0 } });
}

// Wraps the data with its class name. Keyboard entries pass the item's id, written as 32 hex
// digits without braces or hyphens; mouse entries pass none and get no "ucid".
QJsonObject entry(const QString& mappingClass, const QJsonObject& data, const std::optional<QUuid>& ucid = {})
{
    QJsonObject object { { QStringLiteral("class"), mappingClass }, { QStringLiteral("data"), data } };
    if (ucid)
        object.insert(QStringLiteral("ucid"), ucid->toString(QUuid::Id128));
    return object;
}

} // namespace

// A decoding error is returned unchanged and no partial plan comes back. The file name, pattern
// and source are only recorded in the plan; they do not affect how the entries are read.
Result<ImportedKeyMappingPlan> KeyMappingConfigManager::parsePlan(
    const QByteArray& data, const QString& fileName, const QString& packagePattern, KeyMappingPlanSource source)
{
    Result<KMPFile> file = KMPFile::decode(data);
    if (const Error* error = failure(file))
        return *error;
    const QList<WindowsKeyboardMapping>& entries = std::get<KMPFile>(file).keyboardMappings;
    ImportedKeyMappingPlan plan;
    plan.fileName = fileName;
    plan.packagePattern = packagePattern;
    plan.source = source;
    // An entry that is incomplete or of another class converts to an empty list, so it adds
    // nothing and does not fail the plan.
    for (const WindowsKeyboardMapping& mapping : entries)
        plan.mappings += convertWindowsMapping(mapping);
    plan.mouseConfiguration = makeMouseConfiguration(entries);
    return plan;
}

// Returns one mapping or an empty list. Missing required members lead to the empty list, so the
// optionals are dereferenced only after their checks.
QList<ImportedKeyMapping> KeyMappingConfigManager::convertWindowsMapping(const WindowsKeyboardMapping& mapping)
{
    const WindowsKeyboardMappingData& data = mapping.data;
    if (mapping.mappingClass == QLatin1String("ClassKeyboardPoint")) {
        if (!data.key || !data.point)
            return {};
        return { tapMapping(data, *data.key, *data.point) };
    }
    if (mapping.mappingClass == QLatin1String("ClassKeyboardCurve")) {
        if (!data.key || !data.curve || data.curve->isEmpty())
            return {};
        // A curve is reduced to a tap at its first point; the later points and the timing are not
        // carried into the model. The emptiness check above is what allows first() here.
        const LogicTimingPoint& first = data.curve->first();
        return { tapMapping(data, *data.key, LogicPoint { first.x, first.y }) };
    }
    // A disc cannot be placed without its origin. Mouse classes also end here and are left to
    // makeMouseConfiguration.
    if (mapping.mappingClass != QLatin1String("ClassKeyboardDisc") || !data.origin)
        return {};
    // The representative key is the first of left, up, right, down.
    const std::pair<const std::optional<int>&, KeyMappingDirection> directionKeys[] = {
        { data.leftKey, KeyMappingDirection::left },
        { data.upKey, KeyMappingDirection::up },
        { data.rightKey, KeyMappingDirection::right },
        { data.downKey, KeyMappingDirection::down },
    };
    ImportedKeyMapping move;
    std::optional<int> representative;
    // Each present key gets a binding, and the first one found also stands for the whole disc.
    // With no left key, up 87 and right 68, two bindings result and 87 is the representative.
    for (const auto& [key, direction] : directionKeys) {
        if (!key)
            continue;
        move.directionBindings[direction] = discBinding(*key);
        if (!representative)
            representative = key;
    }
    // A disc with no direction key at all could never be operated, so it yields no mapping.
    if (!representative)
        return {};
    move.type = ImportedKeyMapping::MappingType::move;
    move.windowsKey = *representative;
    move.secondWindowsKey = 0;
    move.displayName = windowsKeyDisplayName(*representative);
    move.macKeyCode = windowsKeyInfo(*representative).macKeyCode;
    if (data.description && !data.description->isEmpty())
        move.actionDescription = data.description;
    // The radius is scaled but, unlike the points, not clamped, so one larger than logicSize stays
    // above 1. A missing radius stays unset.
    if (data.radius)
        move.moveRadius = *data.radius / logicSize;
    move.normalizedPoint = normalized(*data.origin);
    return { move };
}

// Folds the mouse entries into one configuration. When several complete entries of a class exist,
// the last one wins, so entry order matters.
ImportedMouseConfiguration KeyMappingConfigManager::makeMouseConfiguration(
    const QList<WindowsKeyboardMapping>& mappings)
{
    ImportedMouseConfiguration configuration;
    for (const WindowsKeyboardMapping& mapping : mappings) {
        const WindowsKeyboardMappingData& data = mapping.data;
        if (mapping.mappingClass == QLatin1String("ClassMouseTrigger")) {
            if (data.point)
                configuration.triggerPoint = normalized(*data.point);
            continue;
        }
        // A drag entry needs key, origin and a mode of 0 or 1. Any other is skipped whole, which
        // leaves a drag read from an earlier entry in place.
        if (mapping.mappingClass != QLatin1String("ClassMouseDrag") || !data.key || !data.origin || !data.mode
            || (*data.mode != 0 && *data.mode != 1))
            continue;
        // Sensitivity is a step on a scale where 6 is neutral and each step multiplies by 1.1: 6
        // gives 1.0, 8 gives 1.21 and 5 gives about 0.91. No value means 1.0.
        double sx = data.sensitivity ? std::pow(1.1, *data.sensitivity - 6) : 1.0;
        // Without its own step the vertical factor follows the horizontal one, so a single setting
        // covers both axes.
        double sy = data.sensitivityY ? std::pow(1.1, *data.sensitivityY - 6) : sx;
        // Explicit factors replace the stepped ones only as a pair, and only if both are positive.
        // With 1.5 and 0, both axes keep their stepped values.
        if (data.sensitivityExX && data.sensitivityExY && *data.sensitivityExX > 0 && *data.sensitivityExY > 0) {
            sx = *data.sensitivityExX;
            sy = *data.sensitivityExY;
        }
        configuration.drag = ImportedMouseConfiguration::Drag { *data.key,
            *data.mode == 0 ? ImportedMouseConfiguration::DragMode::sight : ImportedMouseConfiguration::DragMode::view,
            normalized(*data.origin), sx, sy };
    }
    return configuration;
}

// Produces the JSON bytes together with the omissions, so a caller can tell the user which keys
// the file does not hold.
Result<KMPExport> KeyMappingConfigManager::exportKMPData(
    const QList<KeyMappingItem>& items, const ImportedMouseConfiguration& mouseConfiguration)
{
    // Checked before any entry is built, so one value out of range fails the whole export rather
    // than leaving a plan with a wrong number in it.
    if (const auto value = unwritableValue(items, mouseConfiguration))
        return Error(QStringLiteral("EncodingError"), 0, QStringLiteral("按键方案中有无法写入的") + *value);
    KMPExport result;
    QJsonArray entries;
    for (const KeyMappingItem& item : items) {
        if (const auto written = exportKeyMappingItem(item))
            entries.append(*written);
        // Asked for written items too: a move item is written even when some of its direction keys
        // cannot be.
        result.omissions += exportOmissions(item);
    }
    for (const QJsonObject& written : exportMouseConfiguration(mouseConfiguration))
        entries.append(written);
    result.data = QJsonDocument(QJsonObject { { QStringLiteral("keyboardMappings"), entries } })
                      .toJson(QJsonDocument::Indented);
    return result;
}

// Returns nothing only for a non-move item without a Windows key, the case exportOmissions
// reports. Change the two methods together, or an item could vanish unreported.
std::optional<QJsonObject> KeyMappingConfigManager::exportKeyMappingItem(const KeyMappingItem& item)
{
    if (item.type == KeyMappingType::move) {
        QJsonObject data {
            { QStringLiteral("type"), 0 },
            { QStringLiteral("origin"), logicPointDictionary(item.normalizedPoint) },
            { QStringLiteral("radius"), item.moveRadius ? logicInteger(*item.moveRadius) : defaultLogicRadius },
        };
        const std::pair<const char*, KeyMappingDirection> directionKeys[] = {
            { "leftKey", KeyMappingDirection::left },
            { "upKey", KeyMappingDirection::up },
            { "rightKey", KeyMappingDirection::right },
            { "downKey", KeyMappingDirection::down },
        };
        // All four direction keys are written. A direction without a binding, or whose binding has
        // no Windows key, gets 0.
        for (const auto& [key, direction] : directionKeys) {
            const auto binding = item.directionBindings.find(direction);
            data.insert(QLatin1String(key),
                binding != item.directionBindings.end() ? binding->second.windowsKey.value_or(0) : 0);
        }
        addCommonData(data, item.actionDescription);
        return entry(QStringLiteral("ClassKeyboardDisc"), data, item.id());
    }
    // Tests whether a key is set, not its value. There is no fallback to keyCode: an item that has
    // only that code is left out.
    if (!item.windowsKey)
        return std::nullopt;
    QJsonObject data {
        { QStringLiteral("key"), *item.windowsKey },
        { QStringLiteral("secondKey"), item.secondWindowsKey.value_or(0) },
        { QStringLiteral("point"), logicPointDictionary(item.normalizedPoint) },
    };
    // The model carries no timing, so these are written as 0. A curve that was imported therefore
    // leaves as a plain point.
    for (const char* key : { "type", "downDuration", "upDuration", "downDurationEx", "upDurationEx" })
        data.insert(QLatin1String(key), 0);
    addCommonData(data, item.actionDescription);
    return entry(QStringLiteral("ClassKeyboardPoint"), data, item.id());
}

// Lists what exportKeyMappingItem drops or cannot express for this item; an empty list means its
// keys were written in full.
QList<KMPOmission> KeyMappingConfigManager::exportOmissions(const KeyMappingItem& item)
{
    if (item.type != KeyMappingType::move) {
        if (item.windowsKey)
            return {};
        // Separates an item whose key has no Windows counterpart from one with no key at all. A
        // second key of 0 means none, so an item with only that is reported as noKey.
        const bool hasKey = item.keyCode || (item.secondWindowsKey && *item.secondWindowsKey >= 1);
        return { { item.id(), std::nullopt, hasKey ? KMPOmission::Reason::noWindowsKey : KMPOmission::Reason::noKey,
            item.tapKeyTitle() } };
    }
    QList<KMPOmission> omissions;
    // One direction can be reported twice, once for a lacking Windows key and once for a second
    // key. A direction with no key of either kind is not reported, since nothing was lost.
    for (const auto& [direction, binding] : item.directionBindings) {
        if (!binding.windowsKey && binding.keyCode)
            omissions.append({ item.id(), direction, KMPOmission::Reason::noWindowsKey, binding.displayName });
        if (binding.secondWindowsKey || binding.secondKeyCode)
            omissions.append({ item.id(), direction, KMPOmission::Reason::secondDirectionKey, binding.displayName });
    }
    return omissions;
}

// Writes at most one trigger and one drag entry, each only if it is set.
QList<QJsonObject> KeyMappingConfigManager::exportMouseConfiguration(
    const ImportedMouseConfiguration& mouseConfiguration)
{
    QList<QJsonObject> entries;
    if (mouseConfiguration.triggerPoint) {
        QJsonObject data { { QStringLiteral("point"), logicPointDictionary(*mouseConfiguration.triggerPoint) } };
        addCommonData(data, std::nullopt);
        entries.append(entry(QStringLiteral("ClassMouseTrigger"), data));
    }
    if (const auto& drag = mouseConfiguration.drag) {
        // Modes map as in makeMouseConfiguration, sight to 0 and view to 1. Only the resolved
        // factors are written, not the steps, so no accuracy is lost by turning them back into
        // powers of 1.1.
        QJsonObject data {
            { QStringLiteral("key"), drag->windowsKey },
            { QStringLiteral("mode"), drag->mode == ImportedMouseConfiguration::DragMode::sight ? 0 : 1 },
            { QStringLiteral("origin"), logicPointDictionary(drag->normalizedPoint) },
            { QStringLiteral("sensitivityex_x"), drag->sensitivityX },
            { QStringLiteral("sensitivityex_y"), drag->sensitivityY },
        };
        addCommonData(data, std::nullopt);
        entries.append(entry(QStringLiteral("ClassMouseDrag"), data));
    }
    return entries;
}

// Reverses normalized up to rounding to whole logic units. The coordinates must already have
// passed writablePoint.
QJsonObject KeyMappingConfigManager::logicPointDictionary(QPointF normalizedPoint)
{
    return { { QStringLiteral("x"), logicInteger(normalizedPoint.x()) },
        { QStringLiteral("y"), logicInteger(normalizedPoint.y()) } };
}

} // namespace qel
