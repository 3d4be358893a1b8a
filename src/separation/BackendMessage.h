// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

/// One entry of a "complete" message's stem list.
struct BackendStem
{
    QString name;
    QString path;

    friend bool operator==(const BackendStem&, const BackendStem&) = default;
};

/// One line of the separation script's standard output, decoded. A plain value; any thread.
/// Absent keys (and keys holding JSON null) are empty optionals.
struct BackendMessage
{
    QString type;
    std::optional<QString> name;
    std::optional<QString> model;
    std::optional<double> progress;
    std::optional<QString> stem;
    std::optional<QString> path;
    std::optional<QString> message;
    std::optional<QString> detail;
    std::optional<QString> code;
    std::optional<QList<BackendStem>> vader;
    std::optional<QString> outputDir;
    std::optional<QStringList> available;
    /// "stem_frames": the file readable now, the frames in it, the stem's length once done.
    std::optional<QString> partial;
    std::optional<double> frames;
    std::optional<double> total;

    /// Decodes one line strictly: a JSON object with a string "type" in which every known key
    /// that is present has its documented JSON type. Anything else gives nothing.
    static std::optional<BackendMessage> decode(const QByteArray& line);
};
