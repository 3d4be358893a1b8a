// SPDX-License-Identifier: GPL-3.0-or-later
#include "TinyHttpServer.h"
#include "separation/ModelCatalog.h"
#include "separation/ModelStore.h"
#include "separator/ModelDownloader.h"
#include "separator/ModelFetcher.h"
#include "separator/ProtocolWriter.h"
#include "separator/SeparationJob.h"
#include "separator/StopFlag.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Makes 300000 bytes where byte i is (i*31 + seed*7) & 0xFF, so seed 1 starts 7, 38, 69. Each seed
// gives different bytes and so a different SHA-256 and file name. The size matters below: it is
// more than the 200000-byte cap in the bounds test, and half of it (150000) is what a trickling
// server sends.
QByteArray modelBytes(int seed)
{
    QByteArray bytes(300000, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + seed * 7) & 0xFF);
    return bytes;
}

// The published naming: signature, dash, start of the SHA-256.
QString nameFor(const QByteArray& bytes, const char* signature)
{
    // Only the first 8 hex digits of the SHA-256 go into the name, as in "955717e8-8726e21a.th".
    // This is the prefix that ModelCatalog::hashPrefix returns and that a download is checked
    // against when no full digest is known.
    return QLatin1String(signature) + QLatin1Char('-')
        + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(8))
        + QStringLiteral(".th");
}

// Each test gets fresh temporary directories and its own server, so request counts and stored
// files start at zero.
class ModelDownloadTest : public ::testing::Test
{
protected:
    // StopFlag is process-wide. Resetting it on both sides keeps the stop requested in
    // StopDuringADownloadRemovesThePartialFile from failing the downloads of later tests.
    void SetUp() override { StopFlag::reset(); }
    void TearDown() override { StopFlag::reset(); }

    // Only finished models: no partial file, hidden or not.
    QStringList storedFiles() const
    {
        // Hidden and system entries are listed too, so a leftover partial file such as
        // ".x.th.part-abc123" would show up. An empty list therefore proves the cleanup.
        return QDir(models.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // Where the fetcher and downloader store finished models, and the directory ModelStore sizes
    // and removes.
    QTemporaryDir models;
    // The second directory given to ModelStore. The fetcher returns files found here without
    // copying them.
    QTemporaryDir hub;
    // Serves fixed answers per path and counts requests; its root() is the base address the
    // downloads use.
    TinyHttpServer server;
};

TEST_F(ModelDownloadTest, DownloadsOnceThenReusesTheFile)
{
    const QByteArray first = modelBytes(1);
    const QByteArray second = modelBytes(2);
    // The folder "sub/" is joined between the root and each file name, which is why the answers
    // below are registered under "/sub/".
    const ModelCatalog::Entry entry {QStringLiteral("pair"), QStringLiteral("sub/"),
        {nameFor(first, "aaaa1111"), nameFor(second, "bbbb2222")}, {}, 1};
    server.serve(QStringLiteral("/sub/") + entry.files[0], {200, first});
    server.serve(QStringLiteral("/sub/") + entry.files[1], {200, second});

    QTemporaryFile protocol;
    ASSERT_TRUE(protocol.open());
    ProtocolWriter writer(protocol.handle());
    // A temporary ModelStore is passed in; the fetcher must keep what it needs from it, since the
    // second fetch below runs after that expression has ended.
    const ModelFetcher fetcher(ModelStore(models.path(), hub.path()), server.root());
    // One local path comes back per catalogue file, in the entry's file order.
    const std::vector<std::string> paths = fetcher.fetch(entry, writer);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], models.filePath(entry.files[0]).toStdString());
    QFile stored(QString::fromStdString(paths[1]));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), second);
    // One request per file: neither file existed locally before.
    EXPECT_EQ(server.requests(), 2);
    EXPECT_EQ(storedFiles().size(), 2);
    protocol.seek(0);
    const QByteArray lines = protocol.readAll();
    // The protocol's first line must be the stage announcement naming the model, written before
    // any download output.
    EXPECT_TRUE(lines.startsWith(R"({"type": "stage", "name": "Downloading model", "model": "pair"})"))
        << lines.constData();
    // Only the name's prefix of the SHA-256 is known for these files, and the log says so.
    EXPECT_TRUE(lines.contains("the full checksum of this file is not known yet")) << lines.constData();

    // The second run finds both files and asks the server nothing.
    EXPECT_EQ(fetcher.fetch(entry, writer), paths);
    // Still two: the files found in the models directory are returned as they are.
    EXPECT_EQ(server.requests(), 2);
}

// A publisher without digests: the first download's is recorded and later downloads must match it
// until the model is removed; a published digest is enforced from the start.
TEST_F(ModelDownloadTest, RecordsAndEnforcesTheChecksumOfUnsignedFiles)
{
    const QByteArray first = modelBytes(6);
    const QByteArray replaced = modelBytes(7);
    ModelCatalog::Entry entry;
    entry.name = QStringLiteral("roformer");
    // The folder and the config are full addresses. The answers are still registered under
    // "/roformer/", because the fetcher asks the mirror root under the model's name.
    entry.folder = QStringLiteral("https://publisher.example/releases/v1/");
    entry.files = {QStringLiteral("model.ckpt")};
    entry.config = QStringLiteral("https://publisher.example/configs/model.yaml");
    entry.sources = {QStringLiteral("vocals")};
    // Published elsewhere, fetched from the mirror root under the model's name.
    server.serve(QStringLiteral("/roformer/model.ckpt"), {200, first});
    server.serve(QStringLiteral("/roformer/model.yaml"), {200, "audio: {}\n"});
    QTemporaryFile protocol;
    ASSERT_TRUE(protocol.open());
    ProtocolWriter writer(protocol.handle());
    const ModelStore store(models.path(), hub.path());
    const ModelFetcher fetcher(store, server.root());
    // Two paths: the checkpoint and the config file.
    ASSERT_EQ(fetcher.fetch(entry, writer).size(), 2u);
    const QString digest
        = QString::fromLatin1(QCryptographicHash::hash(first, QCryptographicHash::Sha256).toHex());
    // The full 64-digit digest of the first download is kept by the store, since the entry carries
    // no published one.
    EXPECT_EQ(store.recordedDigest(QStringLiteral("model.ckpt")), digest);
    QFile sums(models.filePath(QStringLiteral("SHA256SUMS")));
    ASSERT_TRUE(sums.open(QIODevice::ReadOnly));
    // The record is also written to SHA256SUMS in the models directory, as digest, two spaces,
    // name and newline.
    EXPECT_TRUE(sums.readAll().contains((digest + QStringLiteral("  model.ckpt\n")).toUtf8()));
    sums.close();

    // The file is lost and the publisher now serves another one under the same name.
    QFile::remove(models.filePath(QStringLiteral("model.ckpt")));
    // Same path, different bytes: the name gives no hash prefix to catch this, so only the
    // recorded digest can.
    server.serve(QStringLiteral("/roformer/model.ckpt"), {200, replaced});
    // The fetch must fail with code MODEL_DOWNLOAD and a message about the file differing from the
    // earlier download.
    try {
        fetcher.fetch(entry, writer);
        ADD_FAILURE() << "a changed file was taken";
    } catch (const SeparationJob::Failure& failure) {
        EXPECT_EQ(failure.code(), "MODEL_DOWNLOAD");
        EXPECT_NE(
            std::string(failure.what()).find("differs from the one downloaded before"), std::string::npos)
            << failure.what();
    }
    // The rejected download is not left under the model's name.
    EXPECT_FALSE(QFile::exists(models.filePath(QStringLiteral("model.ckpt"))));
    // Removing the model is how its user accepts the new file.
    ASSERT_TRUE(store.remove(entry));
    // Removing the model also forgets its recorded digest, so the next download is recorded
    // afresh.
    EXPECT_FALSE(store.recordedDigest(QStringLiteral("model.ckpt")));
    ASSERT_EQ(fetcher.fetch(entry, writer).size(), 2u);
    EXPECT_EQ(store.recordedDigest(QStringLiteral("model.ckpt")),
        QString::fromLatin1(QCryptographicHash::hash(replaced, QCryptographicHash::Sha256).toHex()));

    // A published digest is checked before the file takes its name, and nothing is recorded.
    ModelCatalog::Entry signedEntry = entry;
    signedEntry.name = QStringLiteral("signed");
    signedEntry.files = {QStringLiteral("signed.ckpt")};
    // Without a config the fetch returns one path, the checkpoint's.
    signedEntry.config.clear();
    // The published digest is that of first, while the server sends replaced, so this fetch must
    // fail.
    signedEntry.sha256 = {digest};
    server.serve(QStringLiteral("/signed/signed.ckpt"), {200, replaced});
    EXPECT_THROW(fetcher.fetch(signedEntry, writer), SeparationJob::Failure);
    EXPECT_FALSE(QFile::exists(models.filePath(QStringLiteral("signed.ckpt"))));
    server.serve(QStringLiteral("/signed/signed.ckpt"), {200, first});
    EXPECT_EQ(fetcher.fetch(signedEntry, writer).size(), 1u);
    // A published digest is only checked, never copied into the record.
    EXPECT_FALSE(store.recordedDigest(QStringLiteral("signed.ckpt")));
}

TEST_F(ModelDownloadTest, UsesTheTorchHubCacheInPlace)
{
    const QByteArray bytes = modelBytes(3);
    // An empty folder, and a name whose prefix matches bytes, so the cached file passes the hash
    // check.
    const ModelCatalog::Entry entry {QStringLiteral("one"), QString(), {nameFor(bytes, "cccc3333")}, {}, 1};
    // The hub copy uses the same file name the catalogue gives.
    QFile cached(hub.filePath(entry.files[0]));
    ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
    cached.write(bytes);
    cached.close();

    QTemporaryFile protocol;
    ASSERT_TRUE(protocol.open());
    ProtocolWriter writer(protocol.handle());
    const ModelFetcher fetcher(ModelStore(models.path(), hub.path()), server.root());
    // The returned path points into the hub directory, not into models.
    EXPECT_EQ(fetcher.fetch(entry, writer), std::vector<std::string> {cached.fileName().toStdString()});
    EXPECT_EQ(server.requests(), 0);
    // Nothing is copied into the models directory.
    EXPECT_TRUE(storedFiles().isEmpty());
}

// One way a plain download can fail. The test name comes from what, and reason is a substring the
// error must contain.
struct FailureCase
{
    const char* what;
    int status;
    // When set, one byte is flipped after the name is made from the intact bytes, so the body no
    // longer matches the name's hash prefix.
    bool damaged;
    // When set, the download goes to a local port that was just closed, so the connection is
    // refused and the server is never asked.
    bool refused;
    const char* reason;
};

class ModelDownloadFailureTest : public ModelDownloadTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(ModelDownloadFailureTest, NamesTheFileAndLeavesNothing)
{
    const FailureCase& c = GetParam();
    QByteArray bytes = modelBytes(4);
    const QString file = nameFor(bytes, "dddd4444");
    // Byte 1000 is XORed with 0x55, which always changes it.
    if (c.damaged)
        bytes[1000] = char(bytes[1000] ^ 0x55);
    server.serve(QStringLiteral("/") + file, {c.status, bytes});
    QString root = server.root();
    if (c.refused) {
        // Listening on port 0 lets the system pick a free port. Closing it right away leaves that
        // port with no listener.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        root = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
        closed.close();
    }
    try {
        // An empty folder joins the root and the file directly. The file is stored under its own
        // name in the models directory.
        ModelDownloader::download(ModelDownloader::address(root, {}, file), models.path(), file);
        ADD_FAILURE() << "no error for " << c.what;
    } catch (const ModelDownloader::Error& error) {
        const std::string message = error.what();
        // Every error must name the file and contain the case's reason, e.g. "404".
        EXPECT_NE(message.find(file.toStdString()), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    // Nothing may be left, not even a hidden partial file.
    EXPECT_TRUE(storedFiles().isEmpty()) << storedFiles().join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Failures, ModelDownloadFailureTest,
    ::testing::Values(FailureCase {"checksum", 200, true, false, "checksum does not match"},
        FailureCase {"server error", 500, false, false, "500"},
        FailureCase {"missing", 404, false, false, "404"},
        FailureCase {"refused", 200, false, true, "refused"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        // Test names may hold only letters, digits and underscores, so "server error" becomes
        // "server_error".
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// One limit a download can break: the server's answer for the file, and the text its error must
// contain.
struct BoundCase
{
    const char* what;
    TinyHttpServer::Answer answer;
    const char* reason;
};

// A download that outgrows its file's size, crawls, runs past its deadline or is sent on to a
// plain HTTP address ends with a line saying so, and leaves nothing behind.
TEST_F(ModelDownloadTest, DownloadsStayWithinTheirBounds)
{
    const QByteArray bytes = modelBytes(6);
    const QString file = nameFor(bytes, "ffff6666");
    const QString root = server.root();
    ModelDownloader::Limits limits;
    // Less than the 300000 bytes of modelBytes, so the full body breaks this cap.
    limits.maxBytes = 200000;
    // Speed is judged over 700 ms windows and must reach 10000 bytes per second. The expected text
    // gives this as "9 KB/s".
    limits.rateWindow = std::chrono::milliseconds(700);
    limits.minBytesPerSecond = 10000;
    // The whole download must end within 2500 ms, which the message gives as "2 seconds".
    limits.deadline = std::chrono::milliseconds(2500);
    // The first two cases differ only in their answer's flags. Their expected reasons tell apart a
    // cap broken by the announced size from one broken while reading. The redirect points at a
    // plain http address on the same server, and that address is served below; the error therefore
    // comes from where the redirect leads, not from a missing target.
    const std::vector<BoundCase> cases {
        {"announced too large", {200, bytes}, "the server announces 0.3 MB, more than the 0.2 MB"},
        {"sent too much", {200, bytes, false, false}, "the server sends more than the 0.2 MB"},
        {"stalled", {200, bytes.left(150000), true}, "too slow (less than 9 KB/s)"},
        {"redirected to plain HTTP", {302, {}, false, true, (root + "elsewhere").toUtf8()},
            "to an address that is not HTTPS ("},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The same path is reused, so each case's answer replaces the previous one.
        server.serve(QStringLiteral("/") + file, c.answer);
        server.serve(QStringLiteral("/elsewhere"), {200, bytes.left(1000)});
        QElapsedTimer clock;
        clock.start();
        try {
            ModelDownloader::download(ModelDownloader::address(root, {}, file), models.path(), file, limits);
            ADD_FAILURE() << "no error";
        } catch (const ModelDownloader::Error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(file.toStdString()), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
        // Every case must fail well inside 5 s. The only time bounds here are the 700 ms window
        // and the 2500 ms deadline.
        EXPECT_LT(clock.elapsed(), 5000);
        // Each failure must leave the models directory empty before the next case runs.
        EXPECT_TRUE(storedFiles().isEmpty()) << storedFiles().join(QLatin1Char(' ')).toStdString();
    }

    // A trickle fast enough for the rate runs into the overall deadline.
    limits.minBytesPerSecond = 0;
    // The same half-body trickle as the stalled case.
    server.serve(QStringLiteral("/") + file, {200, bytes.left(150000), true});
    try {
        ModelDownloader::download(ModelDownloader::address(root, {}, file), models.path(), file, limits);
        ADD_FAILURE() << "no error";
    } catch (const ModelDownloader::Error& error) {
        EXPECT_NE(std::string(error.what()).find("took longer than 2 seconds"), std::string::npos)
            << error.what();
    }

    // An address of another kind is named, not left to the network library's words.
    try {
        ModelDownloader::download(
            QUrl(QStringLiteral("ftp://127.0.0.1/") + file), models.path(), file, limits);
        ADD_FAILURE() << "no error";
    } catch (const ModelDownloader::Error& error) {
        EXPECT_NE(
            std::string(error.what())
                .find("the address ftp://127.0.0.1/" + file.toStdString() + " must start with https://"),
            std::string::npos)
            << error.what();
    }
    // None of the failures above leaves a file.
    EXPECT_TRUE(storedFiles().isEmpty());
}

// Each file's download is capped by the size the catalogue gives it.
TEST(ModelCatalogTest, CapsEachFileBySizeWithAMargin)
{
    const ModelCatalog::Entry* ft = ModelCatalog::find(QStringLiteral("htdemucs_ft"));
    ASSERT_NE(ft, nullptr);
    // htdemucs_ft's largest file, with the catalogue's margin, caps at 136000000 bytes.
    EXPECT_EQ(ModelCatalog::maxFileBytes(*ft), 136000000);
    // Limits::forFile finds the catalogue cap from the file name alone; its third file gets the
    // same cap.
    EXPECT_EQ(ModelDownloader::Limits::forFile(ft->files[2]).maxBytes, 136000000);
    // A name the catalogue does not know gets the default cap.
    EXPECT_EQ(ModelDownloader::Limits::forFile(QStringLiteral("unknown.th")).maxBytes,
        ModelDownloader::Limits().maxBytes);
}

TEST_F(ModelDownloadTest, StopDuringADownloadRemovesThePartialFile)
{
    const QByteArray bytes = modelBytes(5);
    const QString file = nameFor(bytes, "eeee5555");
    // The answer's third flag is set, which, as the next comment says, leaves the server holding
    // the connection after half the body.
    server.serve(QStringLiteral("/") + file, {200, bytes, true});
    // The server has sent half the file and holds the connection when the stop comes.
    QTimer::singleShot(300, [] { StopFlag::request(); });
    QElapsedTimer clock;
    clock.start();
    // A stop ends the download with StopFlag::Stopped, not with ModelDownloader::Error.
    EXPECT_THROW(
        ModelDownloader::download(ModelDownloader::address(server.root(), {}, file), models.path(), file),
        StopFlag::Stopped);
    // The stop must end the held download long before 5 s.
    EXPECT_LT(clock.elapsed(), 5000);
    // The stop must not be followed by a retry.
    EXPECT_EQ(server.requests(), 1);
    // The partial file is removed when the stop ends the download.
    EXPECT_TRUE(storedFiles().isEmpty());
}

TEST(ModelStoreTest, SizesAndRemovesOnlyOurFiles)
{
    QTemporaryDir models;
    QTemporaryDir hub;
    const ModelCatalog::Entry* entry = ModelCatalog::find(QStringLiteral("htdemucs"));
    ASSERT_NE(entry, nullptr);
    // Writes size bytes of 'x' to path. The ASSERT only ends the lambda, which is why it returns
    // void.
    const auto put = [](const QString& path, int size) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    };
    put(models.filePath(entry->files[0]), 1000);
    // A hidden partial download: it counts toward the used space and is removed with the rest.
    put(models.filePath(QStringLiteral(".x.th.part-abc123")), 10);
    // A model present only in the hub directory still counts as available.
    put(hub.filePath(ModelCatalog::find(QStringLiteral("htdemucs_6s"))->files[0]), 500);
    const ModelStore store(models.path(), hub.path());
    EXPECT_TRUE(store.hasModel(*entry));
    EXPECT_TRUE(store.hasModel(*ModelCatalog::find(QStringLiteral("htdemucs_6s"))));
    EXPECT_FALSE(store.hasModel(*ModelCatalog::find(QStringLiteral("htdemucs_ft"))));
    // 1000 + 10: the 500 bytes in the hub are not counted.
    EXPECT_EQ(store.usedBytes(), 1010);
    // removeAll also deletes the partial file, so the used space drops to 0.
    EXPECT_TRUE(store.removeAll());
    EXPECT_EQ(store.usedBytes(), 0);
    EXPECT_FALSE(store.hasModel(*entry));
    // The hub cache belongs to another program.
    EXPECT_TRUE(store.hasModel(*ModelCatalog::find(QStringLiteral("htdemucs_6s"))));
}

TEST(ModelCatalogTest, HashPrefixAndAddresses)
{
    // The prefix is the 8 digits after the dash, before ".th". A name without a dash gives an
    // empty string.
    EXPECT_EQ(ModelCatalog::hashPrefix(QStringLiteral("955717e8-8726e21a.th")), QStringLiteral("8726e21a"));
    EXPECT_EQ(ModelCatalog::hashPrefix(QStringLiteral("model.th")), QString());
    EXPECT_EQ(
        ModelDownloader::address(QStringLiteral("http://h/x"), QStringLiteral("f/"), QStringLiteral("a.th")),
        QUrl(QStringLiteral("http://h/x/f/a.th")));
    // The environment variable gives the root when no option is passed, and an option overrides
    // it.
    qputenv("VELA_MODEL_URL", "http://mirror/");
    EXPECT_EQ(ModelDownloader::rootFor({}), QStringLiteral("http://mirror/"));
    EXPECT_EQ(ModelDownloader::rootFor(QStringLiteral("http://option/")), QStringLiteral("http://option/"));
    // The variable is process-wide, so it is removed before the default is checked and before
    // other tests run.
    qunsetenv("VELA_MODEL_URL");
    EXPECT_EQ(ModelDownloader::rootFor({}), ModelCatalog::defaultRootUrl());
}

} // namespace
