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
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFormat = 1;
// A record lists a few dozen stems in a few kilobytes; anything much larger is not ours.
constexpr qint64 kMaxRecordBytes = 256 * 1024;

// The record's bytes, read only from a small regular file: a link is not followed, and a FIFO
// or a device is neither waited for nor read.
std::optional<QByteArray> readRecord(const QString& path)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {
    };
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxRecordBytes) {
        QByteArray buffer(qsizetype(kMaxRecordBytes) + 1, Qt::Uninitialized);
        qsizetype filled = 0;
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data() + filled, std::size_t(buffer.size() - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += got;
            if (filled == buffer.size())
                break;
        }
        // Grown past the limit while read: no record either.
        if (filled <= kMaxRecordBytes) {
            buffer.truncate(filled);
            bytes = std::move(buffer);
        }
    }
    ::close(fd);
    return bytes;
}

// The stem a record names, if it is a regular file of the recorded size right in `folder`: a
// name with a folder in it ("../x", "/x") or a link never counts, so a record cannot point
// anywhere else.
std::optional<QString> recordedStem(const QDir& folder, const QString& name, qint64 size)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
        || name == QLatin1String("..") || name.contains(QChar(0)))
        return std::nullopt;
    const QString path = folder.filePath(name);
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)
        || info.st_size != size)
        return std::nullopt;
    return path;
}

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
    const std::optional<QByteArray> bytes = readRecord(QDir(folder).filePath(fileName()));
    if (!bytes)
        return std::nullopt;
    const QJsonObject record = QJsonDocument::fromJson(*bytes).object();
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
    const QDir dir(QFileInfo(folder).absoluteFilePath());
    QStringList paths;
    for (const QJsonValue& value : files) {
        const QJsonObject entry = value.toObject();
        const std::optional<QString> stem = recordedStem(dir, entry.value(QStringLiteral("name")).toString(),
            entry.value(QStringLiteral("size")).toInteger(-1));
        if (!stem)
            return std::nullopt;
        paths.append(*stem);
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
    // The save would write through a link at the record's name to wherever it points: the record
    // belongs in this folder, so a link there goes first.
    const QString path = dir.filePath(fileName());
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode))
        QFile::remove(path);
    QSaveFile out(path);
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
