// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/ModelStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSaveFile>

namespace {

QString cacheHome()
{
    // $XDG_CACHE_HOME when it is set to an absolute path, else ~/.cache; both default folders are
    // built on it.
    const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
    // The base directory specification ignores relative paths.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::home().filePath(QStringLiteral(".cache"));
}

// Our checkpoints and the partial downloads a killed process may have left.
QStringList storedFiles(const QString& folder)
{
    // Hidden is needed for the dot-named partial downloads; NoSymLinks keeps links out of the size
    // total and out of removeAll. speeds.json matches no pattern, so it is neither counted nor
    // removed.
    return QDir(folder).entryList({QStringLiteral("*.th"), QStringLiteral("*.ckpt"), QStringLiteral("*.yaml"),
                                      QStringLiteral(".*.part*"), QStringLiteral("SHA256SUMS")},
        QDir::Files | QDir::Hidden | QDir::NoSymLinks);
}

const QString kDigestsFile = QStringLiteral("SHA256SUMS");
const QString kSpeedsFile = QStringLiteral("speeds.json");

// "DIGEST  NAME" lines, as sha256sum writes and checks them.
QMap<QString, QString> readDigests(const QString& folder)
{
    QMap<QString, QString> digests;
    QFile file(QDir(folder).filePath(kDigestsFile));
    if (!file.open(QIODevice::ReadOnly))
        return digests;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // A valid line has its first double space at byte 64, right after a 64-character digest,
        // and the name from byte 66; anything else, such as the empty piece after the final
        // newline or the one-space binary form, is skipped. A repeated name keeps its last digest.
        const qsizetype gap = line.indexOf("  ");
        if (gap == 64)
            digests.insert(QString::fromUtf8(line.mid(66)), QString::fromLatin1(line.left(64)).toLower());
    }
    return digests;
}

bool writeDigests(const QString& folder, const QMap<QString, QString>& digests)
{
    // The folder may not exist yet when the first digest is recorded.
    if (!QDir().mkpath(folder))
        return false;
    QByteArray bytes;
    // QMap iterates in key order, so the lines come out sorted by file name.
    for (auto it = digests.begin(); it != digests.end(); ++it)
        bytes += it.value().toLatin1() + "  " + it.key().toUtf8() + '\n';
    QSaveFile file(QDir(folder).filePath(kDigestsFile));
    // QSaveFile replaces the file only on commit, so a failed write leaves the previous records
    // intact.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QJsonObject readSpeeds(const QString& folder)
{
    QFile file(QDir(folder).filePath(kSpeedsFile));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing, unparsable or non-object file reads as no speeds.
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

ModelStore::ModelStore(QString modelsDirectory, QString hubDirectory)
    : m_modelsDirectory(std::move(modelsDirectory))
    , m_hubDirectory(std::move(hubDirectory))
{
}

ModelStore ModelStore::forCurrentUser(const QString& modelsDirectory)
{
    // Only the models folder can be overridden; the hub cache is always the default one.
    return ModelStore(
        modelsDirectory.isEmpty() ? defaultModelsDirectory() : modelsDirectory, defaultHubDirectory());
}

QString ModelStore::defaultModelsDirectory()
{
    return QDir(cacheHome()).filePath(QStringLiteral("vela-divud/models"));
}

QString ModelStore::defaultHubDirectory()
{
    QString torchHome = qEnvironmentVariable("TORCH_HOME");
    if (torchHome.isEmpty())
        torchHome = QDir(cacheHome()).filePath(QStringLiteral("torch"));
    return QDir(torchHome).filePath(QStringLiteral("hub/checkpoints"));
}

std::optional<QString> ModelStore::find(const QString& fileName) const
{
    // Our folder is searched first, so its copy shadows the hub cache's; an empty folder path is
    // skipped and an empty file counts as absent.
    for (const QString& folder : {m_modelsDirectory, m_hubDirectory}) {
        if (folder.isEmpty())
            continue;
        const QFileInfo info(QDir(folder).filePath(fileName));
        if (info.isFile() && info.size() > 0)
            return info.absoluteFilePath();
    }
    return std::nullopt;
}

bool ModelStore::hasModel(const ModelCatalog::Entry& entry) const
{
    // The config counts as well; an entry with no files at all counts as present.
    for (const QString& file : entry.localFiles()) {
        if (!find(file))
            return false;
    }
    return true;
}

qint64 ModelStore::usedBytes() const
{
    qint64 total = 0;
    const QDir folder(m_modelsDirectory);
    // Only what storedFiles matches, SHA256SUMS and partial downloads included.
    for (const QString& name : storedFiles(m_modelsDirectory))
        total += QFileInfo(folder.filePath(name)).size();
    return total;
}

bool ModelStore::remove(const ModelCatalog::Entry& entry, QString* error) const
{
    const QDir folder(m_modelsDirectory);
    // Removing a model is how its user accepts a republished file with another digest.
    QMap<QString, QString> digests = readDigests(m_modelsDirectory);
    // Records are forgotten before any file is deleted, so the next download records the new
    // file's digest instead of being checked against the old one.
    bool forgotten = false;
    for (const QString& file : entry.localFiles())
        forgotten = digests.remove(file) > 0 || forgotten;
    if (forgotten)
        writeDigests(m_modelsDirectory, digests);
    for (const QString& file : entry.localFiles()) {
        QFile stored(folder.filePath(file));
        // Files already absent are not errors; the first failure stops the loop, leaving the later
        // files in place.
        if (stored.exists() && !stored.remove()) {
            if (error)
                *error = QStringLiteral("Could not remove ") + stored.fileName() + QStringLiteral(": ")
                    + stored.errorString();
            return false;
        }
    }
    return true;
}

bool ModelStore::removeAll(QString* error) const
{
    const QDir folder(m_modelsDirectory);
    for (const QString& name : storedFiles(m_modelsDirectory)) {
        QFile stored(folder.filePath(name));
        // Every listed name exists, so any failure to remove is reported, and removal stops there.
        if (!stored.remove()) {
            if (error)
                *error = QStringLiteral("Could not remove ") + stored.fileName() + QStringLiteral(": ")
                    + stored.errorString();
            return false;
        }
    }
    return true;
}

std::optional<QString> ModelStore::recordedDigest(const QString& fileName) const
{
    const QMap<QString, QString> digests = readDigests(m_modelsDirectory);
    const auto found = digests.constFind(fileName);
    return found == digests.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

bool ModelStore::recordDigest(const QString& fileName, const QString& digest) const
{
    QMap<QString, QString> digests = readDigests(m_modelsDirectory);
    // Replaces any earlier record; lowercased to match what readDigests returns.
    digests.insert(fileName, digest.toLower());
    return writeDigests(m_modelsDirectory, digests);
}

std::optional<double> ModelStore::measuredSpeed(const QString& model) const
{
    const QJsonValue value = readSpeeds(m_modelsDirectory).value(model);
    // A missing, non-numeric, zero or negative value counts as not measured.
    return value.isDouble() && value.toDouble() > 0.0 ? std::optional<double>(value.toDouble())
                                                      : std::nullopt;
}

void ModelStore::recordSpeed(const QString& model, double secondsPerSecond) const
{
    QJsonObject speeds = readSpeeds(m_modelsDirectory);
    // The first measurement is kept; !(x > 0) also rejects NaN. Failures are silent.
    if (speeds.contains(model) || !(secondsPerSecond > 0.0) || !QDir().mkpath(m_modelsDirectory))
        return;
    speeds.insert(model, secondsPerSecond);
    QSaveFile file(QDir(m_modelsDirectory).filePath(kSpeedsFile));
    const QByteArray bytes = QJsonDocument(speeds).toJson();
    // Committed only after a complete write, otherwise the old speeds.json stays.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        file.commit();
}
