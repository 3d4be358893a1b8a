// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/SeparationRequest.h"

#include <QString>
#include <QStringList>

/// The backend and model a run uses. A plain value; any thread.
struct BackendChoice
{
    QString backend;
    QString model;

    /// Demucs when available (the six-source model when guitar is wanted), else Spleeter with
    /// as many sources as the wanted kinds need, else the first available backend.
    static BackendChoice choose(const SeparationRequest& request, const QStringList& available);

    friend bool operator==(const BackendChoice&, const BackendChoice&) = default;
};
