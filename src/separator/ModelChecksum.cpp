// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/ModelChecksum.h"

#include "separation/ModelCatalog.h"

#include <QCryptographicHash>
#include <QFile>

bool ModelChecksum::onlyPrefixKnown(const QString& fileName)
{
    // True when the catalogue has no full SHA-256 for the name but has a prefix, so only a partial
    // check is possible.
    return ModelCatalog::sha256(fileName).isEmpty() && !ModelCatalog::hashPrefix(fileName).isEmpty();
}

bool ModelChecksum::matches(const QString& fileName, const QByteArray& digest)
{
    // `digest` is hex text. A known full hash decides alone; otherwise the digest need only start
    // with the catalogue's prefix. Both comparisons are case-sensitive.
    const QString hex = QString::fromLatin1(digest);
    const QString full = ModelCatalog::sha256(fileName);
    if (!full.isEmpty())
        return hex == full;
    return hex.startsWith(ModelCatalog::hashPrefix(fileName));
}

bool ModelChecksum::fileMatches(const QString& path, const QString& fileName)
{
    // A file that cannot be opened or read counts as not matching. toHex gives lowercase hex for
    // the comparison.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return false;
    return matches(fileName, hash.result().toHex());
}
