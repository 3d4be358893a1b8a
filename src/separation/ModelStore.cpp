// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/ModelStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString cacheHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
    // The base directory specification ignores relative paths.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::home().filePath(QStringLiteral(".cache"));
}

// Our checkpoints and the partial downloads a killed process may have left.
QStringList storedFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.th"), QStringLiteral(".*.th.part*")},
        QDir::Files | QDir::Hidden | QDir::NoSymLinks);
}

} // namespace

ModelStore::ModelStore(QString modelsDirectory, QString hubDirectory)
    : m_modelsDirectory(std::move(modelsDirectory))
    , m_hubDirectory(std::move(hubDirectory))
{
}

ModelStore ModelStore::forCurrentUser(const QString& modelsDirectory)
{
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
    for (const QString& file : entry.files) {
        if (!find(file))
            return false;
    }
    return true;
}

qint64 ModelStore::usedBytes() const
{
    qint64 total = 0;
    const QDir folder(m_modelsDirectory);
    for (const QString& name : storedFiles(m_modelsDirectory))
        total += QFileInfo(folder.filePath(name)).size();
    return total;
}

bool ModelStore::remove(const ModelCatalog::Entry& entry, QString* error) const
{
    const QDir folder(m_modelsDirectory);
    for (const QString& file : entry.files) {
        QFile stored(folder.filePath(file));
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
        if (!stored.remove()) {
            if (error)
                *error = QStringLiteral("Could not remove ") + stored.fileName() + QStringLiteral(": ")
                    + stored.errorString();
            return false;
        }
    }
    return true;
}
