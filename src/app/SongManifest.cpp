// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SongManifest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kFormat = 1;

bool syncToDisk(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

QJsonObject describeInput(const QFileInfo& input)
{
    return QJsonObject {
        {QStringLiteral("path"), input.absoluteFilePath()},
        {QStringLiteral("name"), input.fileName()},
        {QStringLiteral("size"), double(input.size())},
        {QStringLiteral("modified"), double(input.lastModified().toSecsSinceEpoch())},
    };
}

} // namespace

QString SongManifest::fileName()
{
    return QStringLiteral(".vela-divud-stems.json");
}

std::optional<QStringList> SongManifest::finishedFiles(const QString& folder, const QString& input,
    const QStringList& stems, StemFormat format, const std::optional<QString>& model)
{
    QFile file(QDir(folder).filePath(fileName()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    if (record.value(QStringLiteral("format")).toInt() != kFormat)
        return std::nullopt;

    // The path may differ between machines sharing the folder; name, size and time do not.
    QJsonObject recorded = record.value(QStringLiteral("input")).toObject();
    QJsonObject current = describeInput(QFileInfo(input));
    recorded.remove(QStringLiteral("path"));
    current.remove(QStringLiteral("path"));
    if (recorded != current)
        return std::nullopt;
    if (record.value(QStringLiteral("stems")).toArray() != QJsonArray::fromStringList(stems))
        return std::nullopt;
    const QString recordedFormat
        = record.value(QStringLiteral("stemFormat")).toString(StemFormats::rawValue(StemFormat::wav16));
    if (recordedFormat != StemFormats::rawValue(format))
        return std::nullopt;
    if (model && record.value(QStringLiteral("model")).toString() != *model)
        return std::nullopt;

    const QJsonArray files = record.value(QStringLiteral("files")).toArray();
    if (files.isEmpty())
        return std::nullopt;
    QStringList paths;
    for (const QJsonValue& value : files) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(QStringLiteral("name")).toString();
        const QFileInfo stem(QDir(folder).filePath(name));
        if (name.isEmpty() || !stem.isFile()
            || stem.size() != entry.value(QStringLiteral("size")).toInteger(-1))
            return std::nullopt;
        paths.append(stem.absoluteFilePath());
    }
    return paths;
}

QString SongManifest::write(const QString& folder, const Record& record)
{
    const QDir dir(folder);
    QJsonArray files;
    for (const QString& path : record.files) {
        // Without this a power cut could leave a durable record beside stems still in the cache.
        if (!syncToDisk(path, O_RDONLY))
            return QStringLiteral("Could not flush %1 to disk").arg(path);
        files.append(QJsonObject {
            {QStringLiteral("name"), dir.relativeFilePath(path)},
            {QStringLiteral("size"), double(QFileInfo(path).size())},
        });
    }
    const QJsonObject json {
        {QStringLiteral("format"), kFormat},
        {QStringLiteral("input"), describeInput(QFileInfo(record.input))},
        {QStringLiteral("stems"), QJsonArray::fromStringList(record.stems)},
        {QStringLiteral("engine"), record.engine},
        {QStringLiteral("model"), record.model},
        {QStringLiteral("stemFormat"), StemFormats::rawValue(record.format)},
        {QStringLiteral("files"), files},
        {QStringLiteral("recipe"), record.recipe},
        {QStringLiteral("models"), QJsonArray::fromStringList(record.models)},
        {QStringLiteral("finished"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
    };
    QSaveFile out(dir.filePath(fileName()));
    const QByteArray bytes = QJsonDocument(json).toJson();
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return QStringLiteral("Could not write %1: %2").arg(out.fileName(), out.errorString());
    syncToDisk(folder, O_RDONLY | O_DIRECTORY);
    return {};
}

bool SongManifest::remove(const QString& folder)
{
    const QString path = QDir(folder).filePath(fileName());
    if (!QFileInfo::exists(path))
        return true;
    const bool removed = QFile::remove(path);
    syncToDisk(folder, O_RDONLY | O_DIRECTORY);
    return removed;
}
