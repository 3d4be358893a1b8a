// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/ModelsCommand.h"

#include "app/cli/UsageError.h"
#include "model/StemCategory.h"
#include "separation/BuiltInSeparator.h"
#include "separation/ModelCatalog.h"
#include "separation/ModelStore.h"
#include "separation/Recipes.h"
#include "separator/ModelChecksum.h"
#include "separator/ModelDownloader.h"
#include "separator/ModelFetcher.h"
#include "separator/StopFlag.h"

#include <QLocale>
#include <QTextStream>

namespace {

// The served stem names joined by commas, in the order servedStems gives them.
QString servedText(const ModelCatalog::Entry& entry)
{
    QStringList stems;
    for (const ModelCatalog::Serve& serve : entry.servedStems())
        stems.append(serve.stem);
    return stems.join(QStringLiteral(", "));
}

void listModels(const ModelStore& store, QTextStream& out)
{
    for (const ModelCatalog::Entry& entry : ModelCatalog::entries()) {
        out << "  " << entry.name << ": ";
        if (store.hasModel(entry)) {
            // Shows where the first local file of a downloaded model was found.
            out << "downloaded (" << *store.find(entry.localFiles().first()) << ")\n";
        } else {
            out << "not downloaded (about " << entry.megabytes << " MB, downloaded on first use)\n";
        }
        out << "      " << entry.displayName() << "; makes " << servedText(entry)
            << "; licence: " << (entry.licence.isEmpty() ? QStringLiteral("not stated") : entry.licence)
            << '\n';
        if (!entry.facts.isEmpty())
            out << "      " << entry.facts << '\n';
        // For each local file, a published digest is preferred over one recorded at first
        // download; a file with neither prints no digest line.
        for (const QString& file : entry.localFiles()) {
            const QString published = entry.publishedDigest(file);
            if (!published.isEmpty())
                out << "      sha256 " << published << "  " << file << " (published)\n";
            else if (const auto recorded = store.recordedDigest(file))
                out << "      sha256 " << *recorded << "  " << file << " (recorded at first download)\n";
        }
        // Speeds are seconds per second of audio, so 0.25 prints as 15 s per minute. A measured
        // speed takes precedence over the catalog's estimate, and an entry with neither prints no
        // speed line.
        if (const auto speed = store.measuredSpeed(entry.name))
            out << "      speed here: " << QString::number(*speed * 60.0, 'f', 0)
                << " s per minute of audio\n";
        else if (entry.cost > 0.0)
            out << "      speed: about " << QString::number(entry.cost * 60.0, 'f', 0)
                << " s per minute of audio on 2 cores (not yet measured here)\n";
    }
    out << "Models folder: " << store.modelsDirectory() << " ("
        << QLocale::c().formattedDataSize(store.usedBytes()) << ")\n";
}

int download(const ModelStore& store, const QList<const ModelCatalog::Entry*>& entries)
{
    // Installs StopFlag's handlers, so a stop during a download surfaces as StopFlag::Stopped,
    // caught below.
    StopFlag::installSignalHandlers();
    QTextStream out(stdout);
    const ModelFetcher fetcher(store, ModelDownloader::rootFor({}));
    for (const ModelCatalog::Entry* entry : entries) {
        for (const QString& file : entry->downloads()) {
            const QString name = ModelCatalog::localName(file);
            if (const auto found = store.find(name)) {
                // A present file with a matching checksum is skipped; one that fails the check
                // falls through and is downloaded again.
                if (ModelChecksum::fileMatches(*found, name)) {
                    out << "Already there: " << *found << '\n';
                    continue;
                }
                // Fetched again into our folder, which is searched first, so a damaged copy in
                // the torch hub cache stops mattering too.
                out << "Damaged or incomplete: " << *found << " (its checksum does not match)\n";
            }
            out << "Downloading " << fetcher.address(*entry, file).toString() << " …\n";
            // Flushed before the possibly long download, so the line appears at once.
            out.flush();
            try {
                // Said only once the file is in place: the stream would otherwise hold "Saved "
                // when the download throws, and print it on the way out.
                const QString saved = fetcher.downloadFile(*entry, file);
                out << "Saved " << saved << '\n';
                if (ModelChecksum::onlyPrefixKnown(name))
                    out << "(checked against the start of its SHA-256 in its name; the full checksum is "
                           "not known yet)\n";
            } catch (const ModelDownloader::Error& error) {
                QTextStream(stderr) << error.what() << '\n';
                // The first failure ends the whole run with status 1; files saved earlier stay.
                return 1;
            } catch (const StopFlag::Stopped&) {
                // 130 is the usual exit status of a run stopped by SIGINT (128 plus 2).
                return 130;
            }
        }
    }
    return 0;
}

// Every model a quality uses for some stem on this machine, in table order.
QList<const ModelCatalog::Entry*> modelsOf(
    SeparationQuality quality, const ModelStore& store, QString* unknown)
{
    // Collects entries without duplicates, in table order. An unknown name is stored in *unknown
    // (the last one wins) while the known entries are still returned.
    QList<const ModelCatalog::Entry*> entries;
    // Passes this machine's measured speeds, so the recipe table chosen can depend on them.
    const auto speeds = [&store](const QString& model) { return store.measuredSpeed(model); };
    for (const Recipes::Way& way : Recipes::table(quality, speeds)) {
        for (const QString& name : way.models) {
            const ModelCatalog::Entry* entry = ModelCatalog::find(name);
            if (!entry)
                *unknown = name;
            else if (!entries.contains(entry))
                entries.append(entry);
        }
    }
    return entries;
}

} // namespace

bool printBuiltInEngine()
{
    QTextStream out(stdout);
    const QString program = BuiltInSeparator::findProgram();
    // The models are listed even when the program is missing; only the return value reports it.
    out << "Built-in engine: " << (program.isEmpty() ? QStringLiteral("not found") : program) << '\n';
    listModels(ModelStore::forCurrentUser(), out);
    return !program.isEmpty();
}

int runModelsCommand(const QStringList& args)
{
    // No arguments means "list".
    const QString action = args.value(0, QStringLiteral("list"));
    const ModelStore store = ModelStore::forCurrentUser();
    // "list" takes no further arguments; anything extra falls through to the usage error.
    if (action == QLatin1String("list") && args.size() <= 1) {
        QTextStream out(stdout);
        listModels(store, out);
        return 0;
    }
    if (action == QLatin1String("download") && args.size() == 3 && args[1] == QLatin1String("--quality")) {
        const auto quality = BuiltInSeparator::parseQuality(args[2]);
        if (!quality)
            return usageError(QStringLiteral("models"),
                QStringLiteral("--quality takes standard, high or best (got %1)").arg(args[2]));
        QString unknown;
        const QList<const ModelCatalog::Entry*> entries = modelsOf(*quality, store, &unknown);
        // One unknown model fails the command before anything is downloaded.
        if (!unknown.isEmpty()) {
            QTextStream(stderr) << "The recipe names the model " << unknown
                                << ", which this version does not have\n";
            return 1;
        }
        return download(store, entries);
    }
    if ((action == QLatin1String("download") || action == QLatin1String("remove")) && args.size() >= 2) {
        QList<const ModelCatalog::Entry*> entries;
        // Every name is checked before any work starts, so one unknown name means nothing is
        // downloaded or removed.
        for (const QString& name : args.mid(1)) {
            const ModelCatalog::Entry* entry = ModelCatalog::find(name);
            if (!entry)
                return usageError(QStringLiteral("models"),
                    QStringLiteral("unknown model %1 (models list names them)").arg(name));
            entries.append(entry);
        }
        if (action == QLatin1String("download"))
            return download(store, entries);
        // Removal stops at the first failure; models removed before it stay removed and have
        // already been reported.
        for (const ModelCatalog::Entry* entry : std::as_const(entries)) {
            QString error;
            if (!store.remove(*entry, &error)) {
                QTextStream(stderr) << error << '\n';
                return 1;
            }
            QTextStream(stdout) << "Removed " << entry->name << '\n';
        }
        return 0;
    }
    // Any other form of the command ends here.
    return usageError(QStringLiteral("models"),
        QStringLiteral("use: models [list | download NAME... | download --quality Q | remove NAME...]"));
}
