// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/ModelDownloader.h"

#include "separation/ModelCatalog.h"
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

std::string failure(const QString& fileName, const QString& reason)
{
    return (QStringLiteral("Could not download the model file ") + fileName + QStringLiteral(": ") + reason)
        .toStdString();
}

} // namespace

QUrl ModelDownloader::address(const QString& root, const QString& folder, const QString& fileName)
{
    QString base = root;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return QUrl(base + folder + fileName);
}

QString ModelDownloader::rootFor(const QString& option)
{
    if (!option.isEmpty())
        return option;
    const QString fromEnvironment = qEnvironmentVariable("VELA_MODEL_URL");
    return fromEnvironment.isEmpty() ? ModelCatalog::defaultRootUrl() : fromEnvironment;
}

QString ModelDownloader::download(const QUrl& url, const QString& directory, const QString& fileName,
    const Progress& progress, const Verify& verify)
{
    StopFlag::check();
    if (!QDir().mkpath(directory))
        throw Error(
            failure(fileName, QStringLiteral("the folder ") + directory + QStringLiteral(" cannot be made")));

    QTemporaryFile partial(
        QDir(directory).filePath(QStringLiteral(".") + fileName + QStringLiteral(".part-XXXXXX")));
    if (!partial.open())
        throw Error(failure(fileName, partial.errorString()));

    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    std::unique_ptr<QNetworkReply> reply(network.get(request));

    QCryptographicHash hash(QCryptographicHash::Sha256);
    QString writeError;
    bool stopped = false;
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        const QByteArray chunk = reply->readAll();
        if (!writeError.isEmpty())
            return;
        if (partial.write(chunk) != chunk.size()) {
            writeError = partial.errorString();
            reply->abort();
            return;
        }
        hash.addData(chunk);
    });
    if (progress)
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, progress);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&] {
        if (StopFlag::isRequested()) {
            stopped = true;
            reply->abort();
        }
    });
    stopPoll.start(kStopPollMs);
    if (!reply->isFinished())
        loop.exec();
    stopPoll.stop();

    if (stopped || StopFlag::isRequested())
        throw StopFlag::Stopped {};
    if (!writeError.isEmpty())
        throw Error(failure(fileName, writeError));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        throw Error(failure(fileName,
            QStringLiteral("the server answered ") + QString::number(status) + QStringLiteral(" ")
                + reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed()
                + QStringLiteral(" (") + url.toString() + QStringLiteral(")")));
    if (reply->error() != QNetworkReply::NoError)
        throw Error(failure(fileName, reply->errorString()));

    const QString digest = QString::fromLatin1(hash.result().toHex());
    const QString expected = ModelCatalog::hashPrefix(fileName);
    if (!expected.isEmpty() && !digest.startsWith(expected))
        throw Error(failure(
            fileName, QStringLiteral("the downloaded file is damaged (its checksum does not match)")));
    if (verify) {
        if (const QString refusal = verify(digest); !refusal.isEmpty())
            throw Error(failure(fileName, refusal));
    }

    if (!partial.flush() || ::fsync(partial.handle()) != 0)
        throw Error(failure(fileName, partial.errorString()));
    const QString target = QDir(directory).filePath(fileName);
    // rename() replaces a file left under the same name; QFile::rename would refuse.
    if (::rename(QFile::encodeName(partial.fileName()).constData(), QFile::encodeName(target).constData())
        != 0)
        throw Error(failure(fileName, QString::fromLocal8Bit(std::strerror(errno))));
    partial.setAutoRemove(false);
    return target;
}
