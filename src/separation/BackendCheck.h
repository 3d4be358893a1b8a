// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

/// What the backend check found in one interpreter. A plain value; any thread.
struct BackendCheck
{
    /// Backends that can be used, a subset of "spleeter", "demucs" in that order.
    QStringList available;
    /// The available backends whose import failed for another reason than the library being absent.
    QStringList issues;

    friend bool operator==(const BackendCheck&, const BackendCheck&) = default;
};
