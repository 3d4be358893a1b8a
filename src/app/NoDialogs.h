// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PlatformServices.h"

/// Dialogs that are never answered, for runs without a window (the command line, rendering the
/// windows to images): every question is taken as cancelled. Main thread only.
class NoDialogs : public PlatformServices
{
public:
    std::optional<QUrl> openFile(const QString&, const QStringList&) override { return std::nullopt; }
    std::optional<QUrl> chooseFolder(const QString&, const std::optional<QUrl>&) override
    {
        return std::nullopt;
    }
    std::optional<QUrl> saveFile(const QString&, const QString&, const QStringList&, const QUrl&) override
    {
        return std::nullopt;
    }
    void revealFolder(const QUrl&) override { }
};
