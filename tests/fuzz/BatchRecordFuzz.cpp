// SPDX-License-Identifier: GPL-3.0-or-later
// The batch record a song folder holds (.vela-divud-stems.json), as a later run reads it to decide
// whether the song is done. The input is the record's bytes; the folder holds the song's input and
// two stems. Besides the sanitizers: whatever the record says, only stems right in the folder count.
#include "app/SongManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

constexpr time_t kInputTime = 1700000000;

struct Folder
{
    QTemporaryDir root;
    QString input;
    QString songFolder;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

Folder& folder()
{
    static const std::unique_ptr<Folder> made = [] {
        auto f = std::make_unique<Folder>();
        f->input = f->root.filePath(QStringLiteral("song.wav"));
        f->songFolder = f->root.filePath(QStringLiteral("out"));
        QDir().mkpath(f->songFolder);
        writeFile(f->input, "input audio");
        // A fixed time, so that the seed records name this very input and reach the stem checks.
        const struct timespec times[2] = {{kInputTime, 0}, {kInputTime, 0}};
        if (::utimensat(AT_FDCWD, QFile::encodeName(f->input).constData(), times, 0) != 0)
            std::abort();
        writeFile(f->songFolder + QStringLiteral("/vocals.wav"), "vocals");
        writeFile(f->songFolder + QStringLiteral("/other.wav"), "other!");
        writeFile(f->root.filePath(QStringLiteral("outside.wav")), "vocals");
        return f;
    }();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Folder& f = folder();
    writeFile(QDir(f.songFolder).filePath(SongManifest::fileName()),
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QString canonical = QDir(f.songFolder).canonicalPath() + QLatin1Char('/');
    for (const StemFormat format : {StemFormat::wav16, StemFormat::flac}) {
        const auto files = SongManifest::finishedFiles(
            f.songFolder, f.input, {QStringLiteral("vocals"), QStringLiteral("other")}, format);
        if (!files)
            continue;
        for (const QString& file : *files) {
            if (!QFileInfo(file).canonicalFilePath().startsWith(canonical))
                std::abort();
        }
    }
    return 0;
}
