// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/BackendMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Each reader takes one present key's value into its field; false when the value has the wrong
// JSON type. JSON null counts as an absent key.
bool readString(const QJsonValue& value, std::optional<QString>& field)
{
    // Null is tested first, so a key holding null is accepted and its field stays empty.
    if (value.isNull())
        return true;
    // Any other JSON type rejects the whole message through readKey and decode.
    if (!value.isString())
        return false;
    field = value.toString();
    return true;
}

bool readNumber(const QJsonValue& value, std::optional<double>& field)
{
    if (value.isNull())
        return true;
    // JSON numbers come through as double even when they are whole, as frame counts are.
    if (!value.isDouble())
        return false;
    field = value.toDouble();
    return true;
}

bool readStringList(const QJsonValue& value, std::optional<QStringList>& field)
{
    if (value.isNull())
        return true;
    if (!value.isArray())
        return false;
    // The elements are collected locally, so the field is only set when every element is a string.
    QStringList list;
    for (const QJsonValue element : value.toArray()) {
        if (!element.isString())
            return false;
        list.append(element.toString());
    }
    field = list;
    return true;
}

bool readStems(const QJsonValue& value, std::optional<QList<BackendStem>>& field)
{
    if (value.isNull())
        return true;
    if (!value.isArray())
        return false;
    QList<BackendStem> stems;
    // Each element must be an object whose "name" and "path" are both strings. A missing key reads
    // as undefined and fails, and any other keys in the object are ignored.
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

// Reads one key of the message; keys that are not part of the protocol are ignored.
bool readKey(const QString& key, const QJsonValue& value, BackendMessage& message)
{
    using L = QLatin1StringView;
    // "type" was already read and checked by decode, so it is skipped here.
    if (key == L("type"))
        return true;
    if (key == L("name"))
        return readString(value, message.name);
    if (key == L("model"))
        return readString(value, message.model);
    if (key == L("progress"))
        return readNumber(value, message.progress);
    if (key == L("stem"))
        return readString(value, message.stem);
    if (key == L("path"))
        return readString(value, message.path);
    if (key == L("message"))
        return readString(value, message.message);
    if (key == L("detail"))
        return readString(value, message.detail);
    if (key == L("code"))
        return readString(value, message.code);
    if (key == L("vader"))
        return readStems(value, message.vader);
    if (key == L("output_dir"))
        return readString(value, message.outputDir);
    if (key == L("available"))
        return readStringList(value, message.available);
    if (key == L("partial"))
        return readString(value, message.partial);
    if (key == L("frames"))
        return readNumber(value, message.frames);
    if (key == L("total"))
        return readNumber(value, message.total);
    // An unknown key is accepted and ignored, so a line with extra keys still decodes.
    return true;
}

} // namespace

std::optional<BackendMessage> BackendMessage::decode(const QByteArray& line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // Parse errors and top-level values that are not objects, such as an array or a bare string,
    // give nothing.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QLatin1StringView("type"));
    // A missing or non-string type fails the decode, so {"type": 3} gives nothing.
    if (!type.isString())
        return std::nullopt;

    BackendMessage message;
    message.type = type.toString();
    // One pass over the keys present: a message carries two to five of the fifteen.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // The first key with the wrong type ends decoding. For example,
        // {"type":"progress","progress":"50"} gives nothing because the progress value is a
        // string.
        if (!readKey(it.key(), it.value(), message))
            return std::nullopt;
    }
    return message;
}
