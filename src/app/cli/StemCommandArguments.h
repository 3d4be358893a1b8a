// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/MixSettings.h"
#include "app/cli/StemInputs.h"

#include <QString>
#include <QStringList>
#include <functional>

/// The arguments the commands that work on stems share: the stems (positional), -o/--output and
/// the mix options --mute, --solo and --volume. A command adds its own options with a hook.
struct StemCommandArguments
{
    /// Offered every option with a value that is not a shared one. Returns whether the option is
    /// the command's; sets `error` when its value is unusable.
    using OwnOption = std::function<bool(const QString& option, const QString& value, QString* error)>;

    StemInputs stems;
    QString output;
    MixSettings mix;

    /// Reads `args`; returns a usage error text, or an empty string. Checks that the stems make a
    /// set; the output is for the command to require.
    QString parse(const QStringList& args, const OwnOption& own = {});

    /// Why the command must not write `written` (the file the output becomes): something other
    /// than a regular file is there, or it is one of the stems or of `otherInputs` (same inode,
    /// links followed). Empty when it may be written.
    QString outputRefusal(const QString& written, const QList<QUrl>& otherInputs = {}) const;
};
