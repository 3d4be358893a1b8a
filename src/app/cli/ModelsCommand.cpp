// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/ModelsCommand.h"

#include "app/cli/UsageError.h"
#include "separation/BuiltInSeparator.h"
#include "separation/ModelCatalog.h"
#include "separation/ModelStore.h"
#include "separator/ModelChecksum.h"
#include "separator/ModelDownloader.h"
#include "separator/StopFlag.h"

#include <QLocale>
#include <QTextStream>

namespace {

void listModels(const ModelStore& store, QTextStream& out)
{
    for (const ModelCatalog::Entry& entry : ModelCatalog::entries()) {
        out << "  " << entry.name << ": ";
        if (store.hasModel(entry)) {
            out << "downloaded (" << *store.find(entry.files.first()) << ")\n";
        } else {
            out << "not downloaded (about " << entry.megabytes << " MB, downloaded on first use)\n";
        }
    }
    out << "Models folder: " << store.modelsDirectory() << " ("
        << QLocale::c().formattedDataSize(store.usedBytes()) << ")\n";
}

int download(const ModelStore& store, const ModelCatalog::Entry& entry)
{
    StopFlag::installSignalHandlers();
    QTextStream out(stdout);
    const QString root = ModelDownloader::rootFor({});
    for (const QString& file : entry.files) {
        if (const auto found = store.find(file)) {
            if (ModelChecksum::fileMatches(*found, file)) {
                out << "Already there: " << *found << '\n';
                continue;
            }
            // Fetched again into our folder, which is searched first, so a damaged copy in
            // the torch hub cache stops mattering too.
            out << "Damaged or incomplete: " << *found << " (its checksum does not match)\n";
        }
        const QUrl url = ModelDownloader::address(root, entry.folder, file);
        out << "Downloading " << url.toString() << " …\n";
        out.flush();
        try {
            // Said only once the file is in place: the stream would otherwise hold "Saved " when
            // the download throws, and print it on the way out.
            const QString saved = ModelDownloader::download(url, store.modelsDirectory(), file);
            out << "Saved " << saved << '\n';
            if (ModelChecksum::onlyPrefixKnown(file))
                out << "(checked against the start of its SHA-256 in its name; the full checksum is not "
                       "known yet)\n";
        } catch (const ModelDownloader::Error& error) {
            QTextStream(stderr) << error.what() << '\n';
            return 1;
        } catch (const StopFlag::Stopped&) {
            return 130;
        }
    }
    return 0;
}

} // namespace

bool printBuiltInEngine()
{
    QTextStream out(stdout);
    const QString program = BuiltInSeparator::findProgram();
    out << "Built-in engine: " << (program.isEmpty() ? QStringLiteral("not found") : program) << '\n';
    listModels(ModelStore::forCurrentUser(), out);
    return !program.isEmpty();
}

int runModelsCommand(const QStringList& args)
{
    const QString action = args.value(0, QStringLiteral("list"));
    const ModelStore store = ModelStore::forCurrentUser();
    if (action == QLatin1String("list") && args.size() <= 1) {
        QTextStream out(stdout);
        listModels(store, out);
        return 0;
    }
    if ((action == QLatin1String("download") || action == QLatin1String("remove")) && args.size() == 2) {
        const ModelCatalog::Entry* entry = ModelCatalog::find(args[1]);
        if (!entry)
            return usageError(QStringLiteral("models"),
                QStringLiteral("unknown model %1 (htdemucs, htdemucs_6s or htdemucs_ft)").arg(args[1]));
        if (action == QLatin1String("download"))
            return download(store, *entry);
        QString error;
        if (!store.remove(*entry, &error)) {
            QTextStream(stderr) << error << '\n';
            return 1;
        }
        QTextStream(stdout) << "Removed " << entry->name << '\n';
        return 0;
    }
    return usageError(
        QStringLiteral("models"), QStringLiteral("use: models [list | download NAME | remove NAME]"));
}
