// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/ModelDownloader.h"

#include "separation/ModelCatalog.h"
#include "separator/ModelChecksum.h"
#include "separator/StopFlag.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// A stalled connection (a cable pulled mid-download) ends with an error after this long.
constexpr int kTransferTimeoutMs = 60000;
// How often a stop request is looked at while the download runs.
constexpr int kStopPollMs = 50;
// More redirects than this in one request end the reply with a network error, which is reported
// through reply->error() below.
constexpr int kMaxRedirects = 5;

// Builds the text every Error carries: for "x.th" and "no space" it gives "Could not download the
// model file x.th: no space".
std::string failure(const QString& fileName, const QString& reason)
{
    return (QStringLiteral("Could not download the model file ") + fileName + QStringLiteral(": ") + reason)
        .toStdString();
}

// Decimal megabytes with one digit after the point: 4000000000 bytes gives "4000.0 MB" and 1234567
// gives "1.2 MB".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

} // namespace

// A file no catalogue entry lists gets the struct's defaults: a 4000 MB cap, two hours, and 8
// KiB/s over each 60 s window.
ModelDownloader::Limits ModelDownloader::Limits::forFile(const QString& fileName)
{
    const ModelCatalog::Entry* entry = ModelCatalog::findFile(fileName);
    return entry ? forEntry(*entry) : Limits();
}

// Only the size cap comes from the entry. The deadline and the rate rule keep their defaults.
ModelDownloader::Limits ModelDownloader::Limits::forEntry(const ModelCatalog::Entry& entry)
{
    Limits limits;
    limits.maxBytes = ModelCatalog::maxFileBytes(entry);
    return limits;
}

QUrl ModelDownloader::address(const QString& root, const QString& folder, const QString& fileName)
{
    QString base = root;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return QUrl(base + folder + fileName);
}

// An empty option, or an empty or unset variable, counts as not given and falls through to the
// next source.
QString ModelDownloader::rootFor(const QString& option)
{
    if (!option.isEmpty())
        return option;
    const QString fromEnvironment = qEnvironmentVariable("VELA_MODEL_URL");
    return fromEnvironment.isEmpty() ? ModelCatalog::defaultRootUrl() : fromEnvironment;
}

QString ModelDownloader::download(
    const QUrl& url, const QString& directory, const QString& fileName, const Progress& progress)
{
    return download(url, directory, fileName, Limits::forFile(fileName), progress);
}

QString ModelDownloader::download(const QUrl& url, const QString& directory, const QString& fileName,
    const Limits& limits, const Progress& progress, const Verify& verify)
{
    StopFlag::check();
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        throw Error(failure(fileName,
            QStringLiteral("the address ") + url.toString() + QStringLiteral(" must start with https://")));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(directory))
        throw Error(
            failure(fileName, QStringLiteral("the folder ") + directory + QStringLiteral(" cannot be made")));

    // The partial file sits in the target folder so the final rename() stays on one filesystem.
    // The leading dot hides it, and Qt replaces XXXXXX with a unique suffix. Auto-removal stays on
    // until the very end, so every throw below deletes it.
    QTemporaryFile partial(
        QDir(directory).filePath(QStringLiteral(".") + fileName + QStringLiteral(".part-XXXXXX")));
    if (!partial.open())
        throw Error(failure(fileName, partial.errorString()));

    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // This ends the reply with an error after this long without any data, separate from the
    // overall deadline.
    request.setTransferTimeout(kTransferTimeoutMs);
    // Each redirect is looked at: only HTTPS addresses are followed.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // The reply is declared after its manager, so it is destroyed first.
    std::unique_ptr<QNetworkReply> reply(network.get(request));

    // The digest is built from the chunks as they arrive, so the file never has to be read back.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QString endReason; // why the download was ended here
    bool stopped = false;
    qint64 received = 0;
    qint64 receivedBefore = 0; // at the start of the current rate window
    QEventLoop loop;
    // Only the first reason is kept, so later handlers running after the abort cannot replace it.
    // Aborting the reply makes it emit finished, which ends the loop.
    const auto end = [&](const QString& why) {
        if (endReason.isEmpty())
            endReason = why;
        reply->abort();
    };
    const QString tooLarge = QStringLiteral("the server sends more than the ") + megabytes(limits.maxBytes)
        + QStringLiteral(" this model file can take");
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl& next) {
        if (next.scheme() == QLatin1String("https"))
            Q_EMIT reply->redirectAllowed();
        else
            end(QStringLiteral("the server sent it on to an address that is not HTTPS (") + next.toString()
                + QStringLiteral(")"));
    });
    // When the server announces its length, an oversized file is refused before any body arrives.
    // Without the header, only the running count in readyRead enforces the cap.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.maxBytes)
            end(QStringLiteral("the server announces ") + megabytes(length.toLongLong())
                + QStringLiteral(", more than the ") + megabytes(limits.maxBytes)
                + QStringLiteral(" this model file can take"));
    });
    // Data is still read after an end so the buffer drains, but it is neither counted nor written.
    // Bytes are counted before writing: with a 100-byte cap, 90 already received and a 20-byte
    // chunk, 110 exceeds the cap and the chunk never reaches the disk.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        const QByteArray chunk = reply->readAll();
        if (!endReason.isEmpty())
            return;
        received += chunk.size();
        if (received > limits.maxBytes) {
            end(tooLarge);
            return;
        }
        // A short write, such as on a full disk, ends the download with the file's own error text.
        if (partial.write(chunk) != chunk.size()) {
            end(partial.errorString());
            return;
        }
        hash.addData(chunk);
    });
    QTimer rateCheck;
    // With the defaults, each 60 s window needs at least 8192 × 60 = 491520 new bytes. A window
    // with 400000 ends the download with "less than 8 KB/s". The baseline moves forward on every
    // tick.
    QObject::connect(&rateCheck, &QTimer::timeout, &loop, [&] {
        const double seconds = std::chrono::duration<double>(limits.rateWindow).count();
        if (double(received - receivedBefore) < double(limits.minBytesPerSecond) * seconds)
            end(QStringLiteral("the download is too slow (less than ")
                + QString::number(limits.minBytesPerSecond / 1024) + QStringLiteral(" KB/s)"));
        receivedBefore = received;
    });
    rateCheck.start(limits.rateWindow);
    QTimer deadline;
    deadline.setSingleShot(true);
    // The unit depends on the length: the two-hour default of 7200 s reads "120 minutes", while a
    // 90 s limit reads "90 seconds".
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.deadline).count();
        end(QStringLiteral("the download took longer than ")
            + (seconds >= 120 ? QString::number(seconds / 60) + QStringLiteral(" minutes")
                              : QString::number(seconds) + QStringLiteral(" seconds")));
    });
    deadline.start(limits.deadline);
    // Qt passes -1 as the total when the length is unknown, which is what the Progress contract
    // describes.
    if (progress)
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, progress);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer stopPoll;
    // A stop requested elsewhere is only noticed here, so it takes effect within one poll
    // interval.
    QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&] {
        if (StopFlag::isRequested()) {
            stopped = true;
            reply->abort();
        }
    });
    stopPoll.start(kStopPollMs);
    // A reply that has already finished will not emit finished again, so exec() would never
    // return.
    if (!reply->isFinished())
        loop.exec();
    stopPoll.stop();
    rateCheck.stop();
    deadline.stop();

    // A stop is checked first. The download's own reason comes next, because the abort it caused
    // would otherwise surface as a generic cancel error. HTTP status and network errors follow.
    // The status is 0 when no HTTP answer arrived.
    if (stopped || StopFlag::isRequested())
        throw StopFlag::Stopped {};
    if (!endReason.isEmpty())
        throw Error(failure(fileName, endReason));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        throw Error(failure(fileName,
            QStringLiteral("the server answered ") + QString::number(status) + QStringLiteral(" ")
                + reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed()
                + QStringLiteral(" (") + url.toString() + QStringLiteral(")")));
    if (reply->error() != QNetworkReply::NoError)
        throw Error(failure(fileName, reply->errorString()));

    // toHex() gives lowercase hex, the form ModelChecksum::matches expects.
    if (!ModelChecksum::matches(fileName, hash.result().toHex()))
        throw Error(failure(
            fileName, QStringLiteral("the downloaded file is damaged (its checksum does not match)")));
    if (verify) {
        // The caller's check sees the same digest as text. Any non-empty answer refuses the file
        // before it gets its real name.
        if (const QString refusal = verify(QString::fromLatin1(hash.result().toHex())); !refusal.isEmpty())
            throw Error(failure(fileName, refusal));
    }

    // Qt's buffer is flushed and the data synced to disk before the rename, so the real name never
    // points at data still in flight.
    if (!partial.flush() || ::fsync(partial.handle()) != 0)
        throw Error(failure(fileName, partial.errorString()));
    const QString target = QDir(directory).filePath(fileName);
    // rename() replaces a file left under the same name; QFile::rename would refuse.
    if (::rename(QFile::encodeName(partial.fileName()).constData(), QFile::encodeName(target).constData())
        != 0)
        throw Error(failure(fileName, QString::fromLocal8Bit(std::strerror(errno))));
    // This is reached only after a successful rename. Every earlier failure leaves auto-removal
    // on.
    partial.setAutoRemove(false);
    return target;
}
