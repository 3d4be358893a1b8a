// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/StemInputs.h"

#include "app/AppState.h"
#include "app/cli/PathChecks.h"
#include "audio/StemFileReader.h"
#include "separation/RunMarker.h"
#include "separation/SeparationEngine.h"
#include "separation/TrackFactory.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTextStream>
#include <qcorotask.h>

// Each positional argument adds to the inputs. A folder adds its .wav and .flac files. A file with
// a stem-file name becomes the stem file. Any other existing file is one stem. Anything else is an
// error.
QString StemInputs::take(const QString& arg)
{
    const QFileInfo info(arg);
    if (info.isDir()) {
        // A folder stands for the stem files directly in it.
        const QDir folder(info.absoluteFilePath());
        if (const QString invalid = PathChecks::invalidWavNameIn(folder.path()); !invalid.isEmpty())
            return invalid;
        // Only files directly in the folder match, in lower or upper case extensions. They are
        // sorted by name, so the stem order does not depend on the directory listing.
        const QStringList names = folder.entryList({QStringLiteral("*.wav"), QStringLiteral("*.WAV"),
                                                       QStringLiteral("*.flac"), QStringLiteral("*.FLAC")},
            QDir::Files, QDir::Name);
        if (names.isEmpty())
            return QStringLiteral("no .wav or .flac files in %1").arg(arg);
        // A song separated again in another format leaves both files of a stem: mixing both
        // would play that stem twice.
        QHash<QString, QString> byStem;
        for (const QString& name : names) {
            // completeBaseName drops only the last suffix. "vocals.wav" and "vocals.flac" both
            // give "vocals", so the second one seen is refused.
            const QString stem = QFileInfo(name).completeBaseName();
            if (const auto other = byStem.constFind(stem); other != byStem.cend())
                return QStringLiteral("%1 holds both %2 and %3; name the stem files to use")
                    .arg(arg, *other, name);
            byStem.insert(stem, name);
        }
        // Files are added only after the whole folder passed, so a refused folder adds nothing.
        for (const QString& name : names)
            m_files.append(QUrl::fromLocalFile(folder.absoluteFilePath(name)));
    } else if (info.isFile() && StemFileReader::hasStemFileName(arg)) {
        // A second stem file only raises the flag here, and the later one replaces the earlier.
        // check() turns the flag into the error once all arguments are read.
        m_severalStemFiles = m_stemFile.has_value();
        m_stemFile = QUrl::fromLocalFile(info.absoluteFilePath());
    } else if (info.isFile()) {
        m_files.append(QUrl::fromLocalFile(info.absoluteFilePath()));
    } else {
        return QStringLiteral("stem file not found: %1").arg(arg);
    }
    return {};
}

QString StemInputs::check() const
{
    // A stem file must be the only input: a second stem file or any plain stem with it is refused.
    // Giving nothing at all is refused as well.
    if (m_stemFile && (m_severalStemFiles || !m_files.isEmpty()))
        return QStringLiteral("a stem file (.stem.m4a) is given alone");
    if (!m_stemFile && m_files.isEmpty())
        return QStringLiteral("no stem files given");
    return {};
}

bool StemInputs::load(AppState& state) const
{
    // A separation still writing into a stem's folder has not finished its stems yet.
    QSet<QString> folders;
    // The set keeps each parent folder once, so stems sharing a folder check its run marker a
    // single time.
    for (const QUrl& file : m_files)
        folders.insert(QFileInfo(file.toLocalFile()).absolutePath());
    for (const QString& folder : std::as_const(folders)) {
        if (RunMarker::isRunningIn(folder)) {
            QTextStream(stderr) << QStringLiteral(
                "The stems in %1 are still being separated; mix them once the separation has finished")
                                       .arg(folder)
                                << '\n';
            return false;
        }
    }
    // A stem file is opened whole; the folder check above does not apply to it.
    if (m_stemFile) {
        if (!QCoro::waitFor(state.openStemFile(*m_stemFile))) {
            QTextStream(stderr) << state.separator()->stage().text() << '\n';
            return false;
        }
        return true;
    }
    // adoptTracks gives no result to test, so a failed load is read afterwards from the
    // separator's stage.
    QCoro::waitFor(state.adoptTracks(TrackFactory::makeTracks(m_files)));
    if (state.separator()->stage().kind() == SeparationStage::Kind::failed) {
        QTextStream(stderr) << state.separator()->stage().text() << '\n';
        return false;
    }
    return true;
}
