// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/BackendMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Reads an optional key into `field`. Returns false when the key holds a value of the wrong type.
bool readString(const QJsonObject& object, QLatin1StringView key, std::optional<QString>& field)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    field = value.toString();
    return true;
}

bool readNumber(const QJsonObject& object, QLatin1StringView key, std::optional<double>& field)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    field = value.toDouble();
    return true;
}

bool readStringList(const QJsonObject& object, QLatin1StringView key, std::optional<QStringList>& field)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray())
        return false;
    QStringList list;
    for (const QJsonValue element : value.toArray()) {
        if (!element.isString())
            return false;
        list.append(element.toString());
    }
    field = list;
    return true;
}

bool readStems(const QJsonObject& object, QLatin1StringView key, std::optional<QList<BackendStem>>& field)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray())
        return false;
    QList<BackendStem> stems;
    for (const QJsonValue element : value.toArray()) {
        if (!element.isObject())
            return false;
        const QJsonObject stem = element.toObject();
        const QJsonValue name = stem.value(QLatin1StringView("name"));
        const QJsonValue path = stem.value(QLatin1StringView("path"));
        if (!name.isString() || !path.isString())
            return false;
        stems.append(BackendStem {name.toString(), path.toString()});
    }
    field = stems;
    return true;
}

} // namespace

std::optional<BackendMessage> BackendMessage::decode(const QByteArray& line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QLatin1StringView("type"));
    if (!type.isString())
        return std::nullopt;

    BackendMessage message;
    message.type = type.toString();
    using L = QLatin1StringView;
    const bool valid = readString(object, L("name"), message.name)
        && readString(object, L("model"), message.model)
        && readNumber(object, L("progress"), message.progress) && readString(object, L("stem"), message.stem)
        && readString(object, L("path"), message.path) && readString(object, L("message"), message.message)
        && readString(object, L("detail"), message.detail) && readString(object, L("code"), message.code)
        && readStems(object, L("vader"), message.vader)
        && readString(object, L("output_dir"), message.outputDir)
        && readStringList(object, L("available"), message.available);
    if (!valid)
        return std::nullopt;
    return message;
}
