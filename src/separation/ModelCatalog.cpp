// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/ModelCatalog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace {

// The licence shared by the three built-in demucs entries.
const QString kDemucsLicence = QStringLiteral("MIT");
// Several entries use this order of sources, and the six-stem list appends to it.
const QStringList kFourStems {
    QStringLiteral("drums"), QStringLiteral("bass"), QStringLiteral("other"), QStringLiteral("vocals")};

// Three entries are written out here and the rest go through `published`. Names must be unique,
// because entries() replaces by name and find returns the first match.
QList<ModelCatalog::Entry> builtInEntries()
{
    QList<ModelCatalog::Entry> table;
    ModelCatalog::Entry htdemucs;
    htdemucs.name = QStringLiteral("htdemucs");
    htdemucs.folder = QStringLiteral("hybrid_transformer/");
    htdemucs.files = {QStringLiteral("955717e8-8726e21a.th")};
    htdemucs.megabytes = 80;
    htdemucs.family = QStringLiteral("htdemucs");
    htdemucs.title = QStringLiteral("HT Demucs");
    htdemucs.sources = kFourStems;
    htdemucs.licence = kDemucsLicence;
    htdemucs.facts = QStringLiteral("hybrid transformer, 7.8 s segments, overlap 0.25");
    htdemucs.cost = 0.66;
    table.append(htdemucs);

    // The copy keeps the folder, megabytes, family, licence and facts of htdemucs; only the fields
    // set below change.
    ModelCatalog::Entry sixStems = htdemucs;
    sixStems.name = QStringLiteral("htdemucs_6s");
    sixStems.files = {QStringLiteral("5c90dfd2-34c22ccb.th")};
    sixStems.title = QStringLiteral("HT Demucs 6 stems");
    // This gives six sources: the four stems followed by guitar and piano.
    sixStems.sources = kFourStems + QStringList {QStringLiteral("guitar"), QStringLiteral("piano")};
    sixStems.cost = 0.68;
    table.append(sixStems);

    // Four specialists: each model's output counts only for its own source.
    ModelCatalog::Entry fineTuned = htdemucs;
    fineTuned.name = QStringLiteral("htdemucs_ft");
    fineTuned.files = {QStringLiteral("f7e0c4bc-ba3fe64a.th"), QStringLiteral("d12395a8-e57c48e6.th"),
        QStringLiteral("92cfc3b6-ef3bcb9c.th"), QStringLiteral("04573f0d-f3cf25b2.th")};
    // One row per file. Each row has a single 1, each in a different column, so each of the four
    // files is weighted toward a different one of the four sources.
    fineTuned.weights = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // Four files share this size; maxFileBytes divides it evenly among them.
    fineTuned.megabytes = 320;
    fineTuned.title = QStringLiteral("HT Demucs fine-tuned");
    fineTuned.facts = QStringLiteral("bag of four fine-tuned hybrid transformers");
    fineTuned.cost = 2.64;
    table.append(fineTuned);

    // Costs are ours where measured here, else the reference code's (2 threads, full size).
    const QString uvr
        = QStringLiteral("https://github.com/TRvlvr/model_repo/releases/download/all_public_uvr_models/");
    // The publisher of the UVR files keeps their configs in a repository of its own.
    const QString uvrConfigs = QStringLiteral(
        "https://raw.githubusercontent.com/TRvlvr/application_data/main/mdx_model_data/mdx_c_configs/");
    const QString configs = QStringLiteral(
        "https://raw.githubusercontent.com/ZFTurbo/Music-Source-Separation-Training/main/configs/");
    // Adds an entry with a single weights file. Here `folder` is a full address, unlike the
    // relative folder of the demucs entries. When `overlap` is not passed it is 0.
    const auto published
        = [&](const char* name, const char* family, const char* title, QString folder, QString file,
              QString config, int megabytes, QStringList sources, QList<ModelCatalog::Serve> serves,
              const char* licence, const char* facts, double cost, int overlap = 0) {
              ModelCatalog::Entry entry;
              entry.name = QString::fromLatin1(name);
              entry.folder = std::move(folder);
              entry.files = {std::move(file)};
              entry.megabytes = megabytes;
              entry.family = QString::fromLatin1(family);
              entry.title = QString::fromUtf8(title);
              entry.config = std::move(config);
              entry.sources = std::move(sources);
              entry.serves = std::move(serves);
              entry.licence = QString::fromLatin1(licence);
              entry.facts = QString::fromLatin1(facts);
              entry.cost = cost;
              entry.overlap = overlap;
              table.append(entry);
          };
    // Several two-source models produce vocals and the rest.
    const QStringList vocalsOther {QStringLiteral("vocals"), QStringLiteral("other")};
    // With a serve list, servedStems offers only "vocals" for this model, not "other".
    published("mel_band_roformer_kim", "mel_band_roformer", "Mel-Band RoFormer",
        QStringLiteral("https://huggingface.co/KimberleyJSN/melbandroformer/resolve/main/"),
        QStringLiteral("MelBandRoformer.ckpt"),
        configs + QStringLiteral("KimberleyJensen/config_vocals_mel_band_roformer_kj.yaml"), 913, vocalsOther,
        {{QStringLiteral("vocals"), {QStringLiteral("vocals")}, false}}, "not stated",
        "dim 384, depth 6, 60 mel bands, STFT 2048/441, chunk 8 s, overlap 2", 6.4, 2);
    published("bs_roformer_viperx_1297", "bs_roformer", "BS-RoFormer (viperx 1297)", uvr,
        QStringLiteral("model_bs_roformer_ep_317_sdr_12.9755.ckpt"),
        configs + QStringLiteral("viperx/model_bs_roformer_ep_317_sdr_12.9755.yaml"), 639, vocalsOther,
        {{QStringLiteral("vocals"), {QStringLiteral("vocals")}, false}}, "not stated",
        "dim 512, depth 12, 62 bands, STFT 2048/441, chunk 8 s, overlap 2", 10.5, 2);
    // An empty serve list makes servedStems fall back to one stem per source, so all four stems
    // are offered.
    published("bs_roformer_musdb", "bs_roformer", "BS-RoFormer (4 stems)",
        QStringLiteral(
            "https://github.com/ZFTurbo/Music-Source-Separation-Training/releases/download/v1.0.12/"),
        QStringLiteral("model_bs_roformer_ep_17_sdr_9.6568.ckpt"),
        QStringLiteral("config_bs_roformer_384_8_2_485100.yaml"), 527, kFourStems, {}, "MIT",
        "dim 384, depth 8, chunk 11 s, overlap 2", 0.0, 2);
    // Applied to the vocals: its target is the lead voice, the rest is the backing.
    published("mel_band_roformer_karaoke", "mel_band_roformer", "Karaoke Mel-Band RoFormer", uvr,
        QStringLiteral("mel_band_roformer_karaoke_aufr33_viperx_sdr_10.1956.ckpt"),
        uvrConfigs + QStringLiteral("mel_band_roformer_karaoke_aufr33_viperx_sdr_10.1956_config.yaml"), 913,
        {QStringLiteral("vocals"), QStringLiteral("instrumental")},
        {{QStringLiteral("lead_vocals"), {QStringLiteral("vocals")}, false}}, "not stated",
        "Mel-Band RoFormer, lead against backing vocals", 16.8, 0);
    // `fromInput` is true, so vocal_fx is the input minus "noreverb", the same as the "-" form in
    // a catalog file.
    published("mel_band_roformer_dereverb", "mel_band_roformer", "De-reverb Mel-Band RoFormer",
        QStringLiteral("https://huggingface.co/anvuew/dereverb_mel_band_roformer/resolve/main/"),
        QStringLiteral("dereverb_mel_band_roformer_anvuew_sdr_19.1729.ckpt"),
        QStringLiteral("dereverb_mel_band_roformer_anvuew.yaml"), 913,
        {QStringLiteral("noreverb"), QStringLiteral("reverb")},
        {{QStringLiteral("vocal_fx"), {QStringLiteral("noreverb")}, true}}, "not stated",
        "Mel-Band RoFormer, dry voice against its reverb", 16.8, 0);

    const QString trainer
        = QStringLiteral("https://github.com/ZFTurbo/Music-Source-Separation-Training/releases/download/");
    // The six-stem DrumSep: its five-stem sibling is no longer published anywhere. The drum parts
    // it does not name apart (hi-hat, ride, crash) make the cymbals.
    published("mdx23c_drumsep", "mdx23c", "DrumSep", uvr,
        QStringLiteral("MDX23C-DrumSep-aufr33-jarredou.ckpt"),
        uvrConfigs + QStringLiteral("config_drumsep_mdx23c.yaml"), 438,
        {QStringLiteral("kick"), QStringLiteral("snare"), QStringLiteral("toms"), QStringLiteral("hh"),
            QStringLiteral("ride"), QStringLiteral("crash")},
        {{QStringLiteral("kick"), {QStringLiteral("kick")}, false},
            {QStringLiteral("snare"), {QStringLiteral("snare")}, false},
            {QStringLiteral("toms"), {QStringLiteral("toms")}, false},
            {QStringLiteral("cymbals"),
                {QStringLiteral("hh"), QStringLiteral("ride"), QStringLiteral("crash")}, false}},
        "not stated", "TFC-TDF v3, 5 scales, 128 channels, STFT 2048/512, chunk 3 s, overlap 4, InstanceNorm",
        6.7, 4);
    published("scnet_xl_ihf", "scnet", "SCNet XL IHF", trainer + QStringLiteral("v1.0.15/"),
        QStringLiteral("model_scnet_ep_36_sdr_10.0891.ckpt"),
        QStringLiteral("config_musdb18_scnet_xl_more_wide_v5.yaml"), 214, kFourStems, {}, "MIT",
        "dims 4/64/128/256, 8 dual-path layers, STFT 4096/1024, chunk 11 s, overlap 4", 63.3, 4);
    published("scnet_large", "scnet", "SCNet Large", trainer + QStringLiteral("v1.0.8/"),
        QStringLiteral("model_scnet_sdr_9.3244.ckpt"), QStringLiteral("config_musdb18_scnet_large.yaml"), 169,
        kFourStems, {}, "MIT", "dims 4/64/128/256, 6 dual-path layers, STFT 4096/1024, chunk 11 s, overlap 4",
        0.0, 4);
    published("mdx23c_vocals", "mdx23c", "MDX23C vocals", trainer + QStringLiteral("v1.0.0/"),
        QStringLiteral("model_vocals_mdx23c_sdr_10.17.ckpt"), QStringLiteral("config_vocals_mdx23c.yaml"),
        448, vocalsOther, {{QStringLiteral("vocals"), {QStringLiteral("vocals")}, false}}, "MIT",
        "TFC-TDF v3, 5 scales, 128 channels, STFT 8192/1024, chunk 6 s, overlap 4, InstanceNorm", 0.0, 4);
    // Drum parts from the drums stem; about 335 MB of float32 weights (83.6 M parameters). Cost:
    // one 40 s chunk per 10 s of song, about 56 s of CPU each on 2 threads here.
    published("hdemucs_drumsep", "hdemucs", "DrumSep (Demucs v3)", trainer + QStringLiteral("v1.0.5/"),
        QStringLiteral("model_drumsep.th"), configs + QStringLiteral("config_drumsep.yaml"), 167,
        {QStringLiteral("kick"), QStringLiteral("snare"), QStringLiteral("cymbals"), QStringLiteral("toms")},
        {{QStringLiteral("kick"), {QStringLiteral("kick")}, false},
            {QStringLiteral("snare"), {QStringLiteral("snare")}, false},
            {QStringLiteral("toms"), {QStringLiteral("toms")}, false},
            {QStringLiteral("cymbals"), {QStringLiteral("cymbals")}, false}},
        "MIT", "Demucs v3 hybrid, 48 channels, depth 6, STFT 4096, chunk 40 s, overlap 4", 2.8);
    // Built-in entries end here; a catalog file may replace any of them by name in entries().
    return table;
}

// A missing or non-array value gives an empty list, and a non-string item becomes an empty string.
QStringList stringList(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        list.append(item.toString());
    return list;
}

// On failure writes a message to `*error` and returns nothing; `error` must point to a string.
std::optional<ModelCatalog::Entry> entryFrom(const QJsonObject& object, QString* error)
{
    static const QSet<QString> known {QStringLiteral("name"), QStringLiteral("folder"),
        QStringLiteral("files"), QStringLiteral("weights"), QStringLiteral("megabytes"),
        QStringLiteral("family"), QStringLiteral("title"), QStringLiteral("config"), QStringLiteral("sha256"),
        QStringLiteral("sources"), QStringLiteral("serves"), QStringLiteral("licence"),
        QStringLiteral("facts"), QStringLiteral("cost"), QStringLiteral("overlap")};
    // Any key outside the known set rejects the entry, so a misspelt field such as "source" fails
    // instead of being ignored.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!known.contains(it.key())) {
            *error = QStringLiteral("unknown field \"%1\"").arg(it.key());
            return std::nullopt;
        }
    }
    ModelCatalog::Entry entry;
    entry.name = object.value(QStringLiteral("name")).toString();
    entry.folder = object.value(QStringLiteral("folder")).toString();
    entry.files = stringList(object.value(QStringLiteral("files")));
    // Each array becomes one row of weights. A non-number becomes 0 and a non-array row becomes an
    // empty row.
    for (const QJsonValue& row : object.value(QStringLiteral("weights")).toArray()) {
        std::vector<float> weights;
        for (const QJsonValue& weight : row.toArray())
            weights.push_back(float(weight.toDouble()));
        entry.weights.push_back(std::move(weights));
    }
    entry.megabytes = object.value(QStringLiteral("megabytes")).toInt();
    entry.family = object.value(QStringLiteral("family")).toString();
    entry.title = object.value(QStringLiteral("title")).toString();
    entry.config = object.value(QStringLiteral("config")).toString();
    entry.sha256 = stringList(object.value(QStringLiteral("sha256")));
    entry.sources = stringList(object.value(QStringLiteral("sources")));
    // QJsonObject iterates its keys in sorted order, so serves come out alphabetically, not in
    // file order.
    const QJsonObject serves = object.value(QStringLiteral("serves")).toObject();
    for (auto it = serves.begin(); it != serves.end(); ++it) {
        // "vocal_fx": ["-", "dry"] reads as "the input minus dry".
        QStringList sources = stringList(it.value());
        // value(0) is empty for an empty array, so `[]` gives a plain serve with no sources.
        const bool fromInput = sources.value(0) == QLatin1String("-");
        if (fromInput)
            sources.removeFirst();
        entry.serves.append({it.key(), sources, fromInput});
    }
    // Missing licences read "not stated", as in the built-in entries.
    entry.licence = object.value(QStringLiteral("licence")).toString(QStringLiteral("not stated"));
    entry.facts = object.value(QStringLiteral("facts")).toString();
    entry.cost = object.value(QStringLiteral("cost")).toDouble();
    // Examples: 100 gives 64, -3 gives 0, and a missing value gives 0.
    entry.overlap = std::clamp(object.value(QStringLiteral("overlap")).toInt(), 0, 64);
    // Checked after parsing, so the first required field that is missing rejects the whole entry.
    if (entry.name.isEmpty() || entry.files.isEmpty() || entry.sources.isEmpty()) {
        *error = QStringLiteral("an entry needs a name, files and sources");
        return std::nullopt;
    }
    // Every serve source must be one of the entry's sources. The "-" marker was already removed,
    // so it never fails this check.
    for (const ModelCatalog::Serve& serve : std::as_const(entry.serves)) {
        for (const QString& source : serve.sources) {
            if (!entry.sources.contains(source)) {
                *error = QStringLiteral("%1 serves %2 from %3, which is not one of its sources")
                             .arg(entry.name, serve.stem, source);
                return std::nullopt;
            }
        }
    }
    return entry;
}

} // namespace

QString ModelCatalog::Entry::displayName() const
{
    return title.isEmpty() ? name : title;
}

// Same order as downloads(): the weights files, then the config, each reduced to its last path
// segment. The sha256 list is indexed in this order.
QStringList ModelCatalog::Entry::localFiles() const
{
    QStringList names;
    for (const QString& file : downloads())
        names.append(localName(file));
    return names;
}

QStringList ModelCatalog::Entry::downloads() const
{
    QStringList all = files;
    // An entry without a config downloads only its weights files.
    if (!config.isEmpty())
        all.append(config);
    return all;
}

QList<ModelCatalog::Serve> ModelCatalog::Entry::servedStems() const
{
    // Without a serve list, each source is served as itself from the model's output.
    if (!serves.isEmpty())
        return serves;
    QList<Serve> plain;
    for (const QString& source : sources)
        plain.append({source, {source}, false});
    return plain;
}

std::optional<ModelCatalog::Serve> ModelCatalog::Entry::serving(const QString& stem) const
{
    for (const Serve& serve : servedStems()) {
        if (serve.stem == stem)
            return serve;
    }
    return std::nullopt;
}

// Example: files {a.ckpt}, config "c.yaml" and one digest give a.ckpt the digest and c.yaml an
// empty string. Digests are compared in lower case.
QString ModelCatalog::Entry::publishedDigest(const QString& localFile) const
{
    const QStringList names = localFiles();
    const qsizetype index = names.indexOf(localFile);
    return index >= 0 && index < sha256.size() ? sha256[index].toLower() : QString();
}

const QList<ModelCatalog::Entry>& ModelCatalog::entries()
{
    // Built once, on the first call. Later changes to the environment variable are not seen, and
    // references into the table stay valid for the program's life, which find and findFile rely
    // on.
    static const QList<Entry> table = [] {
        QList<Entry> all = builtInEntries();
        const QString extra = qEnvironmentVariable("VELA_MODEL_CATALOG");
        if (extra.isEmpty())
            return all;
        QString error;
        // readFile returns an empty list on any error, so a single bad entry keeps the whole file
        // out while the built-ins remain.
        const QList<Entry> added = readFile(extra, &error);
        if (!error.isEmpty())
            qWarning("VELA_MODEL_CATALOG %s: %s", qPrintable(extra), qPrintable(error));
        // An entry with an existing name replaces it and moves to the end. Within the file, a
        // later duplicate replaces an earlier one.
        for (const Entry& entry : added) {
            all.erase(
                std::remove_if(all.begin(), all.end(), [&](const Entry& e) { return e.name == entry.name; }),
                all.end());
            all.append(entry);
        }
        return all;
    }();
    return table;
}

const ModelCatalog::Entry* ModelCatalog::find(const QString& name)
{
    // Returns the first match, as a pointer into the static table.
    for (const Entry& entry : entries()) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

const ModelCatalog::Entry* ModelCatalog::findFile(const QString& fileName)
{
    // Builds each entry's local file list in turn; the first entry listing the name wins.
    for (const Entry& entry : entries()) {
        if (entry.localFiles().contains(fileName))
            return &entry;
    }
    return nullptr;
}

QString ModelCatalog::sha256(const QString& fileName)
{
    // Empty when no entry has the file or when no digest sits at its position.
    const Entry* entry = findFile(fileName);
    return entry ? entry->publishedDigest(fileName) : QString();
}

qint64 ModelCatalog::maxFileBytes(const Entry& entry)
{
    // The weights take the size; a config is small and fits any share.
    const qint64 share = qint64(entry.megabytes) * 1000000 / std::max<qint64>(1, entry.files.size());
    // Half the share again plus 16 MB of slack: 80,000,000 becomes 136,000,000 bytes.
    return share + share / 2 + 16 * 1000000;
}

QString ModelCatalog::defaultRootUrl()
{
    return QStringLiteral("https://dl.fbaipublicfiles.com/demucs/");
}

QString ModelCatalog::hashPrefix(const QString& fileName)
{
    // Example: "name-abc123.th" gives "abc123". A ".ckpt" name or upper-case hex gives an empty
    // string.
    static const QRegularExpression pattern(QStringLiteral("-([a-f0-9]+)\\.th$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString ModelCatalog::localName(const QString& fileOrAddress)
{
    // Example: "a/b/model.yaml" gives "model.yaml". Text without a slash is returned unchanged.
    const qsizetype slash = fileOrAddress.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? fileOrAddress : fileOrAddress.mid(slash + 1);
}

QList<ModelCatalog::Entry> ModelCatalog::readFile(const QString& path, QString* error)
{
    QFile file(path);
    // `error` must point to a string; every failure path writes to it.
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Valid JSON that is not an array, such as "{}", reports "not a JSON array" instead of a parse
    // error.
    if (!document.isArray()) {
        *error = parseError.error == QJsonParseError::NoError ? QStringLiteral("not a JSON array")
                                                              : parseError.errorString();
        return {};
    }
    QList<Entry> entries;
    for (const QJsonValue& value : document.array()) {
        // A value that is not an object becomes an empty object, which fails the required-field
        // check and rejects the file.
        const std::optional<Entry> entry = entryFrom(value.toObject(), error);
        if (!entry)
            return {};
        entries.append(*entry);
    }
    return entries;
}
