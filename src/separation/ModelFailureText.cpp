// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/ModelFailureText.h"

#include "separation/ModelCatalog.h"

#include <QRegularExpression>

QString ModelFailureText::downloading(const QString& model)
{
    const ModelCatalog::Entry* entry = ModelCatalog::find(model);
    if (!entry)
        return QStringLiteral("Downloading model");
    // The catalogue name, not the title, with the approximate megabytes, so a known model reads as
    // "Downloading htdemucs (about 80 MB)".
    return QStringLiteral("Downloading %1 (about %2 MB)").arg(entry->name).arg(entry->megabytes);
}

QString ModelFailureText::modelOfFile(const QString& fileName, const QString& running)
{
    // The running model is tried first, so a checkpoint listed by several entries is credited to
    // the one the run asked for; otherwise the first entry in catalogue order that lists it wins.
    if (const ModelCatalog::Entry* entry = ModelCatalog::find(running);
        entry && entry->files.contains(fileName))
        return entry->name;
    for (const ModelCatalog::Entry& entry : ModelCatalog::entries()) {
        if (entry.files.contains(fileName))
            return entry.name;
    }
    return fileName;
}

QString ModelFailureText::advised(const QString& text, const QString& modelsDirectory, const QString& running)
{
    // Compiled once; group 1 takes the file up to the first space, group 2 the reason, which may
    // run over several lines.
    static const QRegularExpression download(
        QStringLiteral(R"(^Could not download the model file (\S+): (.*)$)"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = download.match(text);
    if (!match.hasMatch())
        return text;
    const QString file = match.captured(1);
    const QString model = modelOfFile(file, running);
    const ModelCatalog::Entry* entry = ModelCatalog::find(model);
    // No size when the file matched no entry and the model is the bare file name.
    const QString size = entry ? QStringLiteral(" (about %1 MB)").arg(entry->megabytes) : QString();
    // The multi-argument arg fills every marker in one pass, so %1 can appear twice and a % inside
    // the reason is left alone.
    return QStringLiteral("Could not download the model %1%2: %3\n\n"
                          "The first separation needs an internet connection once, to download the "
                          "model; later ones work offline. Models are kept in %4.\n\n"
                          "On a machine with internet access, vela-divud-cli models download %1 "
                          "fetches it; or copy the model file %5 into that folder.")
        .arg(model, size, match.captured(2).trimmed(), modelsDirectory, file);
}
