// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/CpuFeatures.h"

#include <QFile>

namespace CpuFeatures {

bool listsFlag(const QByteArray& cpuinfo, const QByteArray& flag)
{
    for (const QByteArray& line : cpuinfo.split('\n')) {
        if (!line.startsWith("flags"))
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return false;
        // Every processor lists the same flags: the first line answers.
        return line.mid(colon + 1).simplified().split(' ').contains(flag);
    }
    return false;
}

bool multipliesBfloat16()
{
    static const bool has = [] {
        QFile file(QStringLiteral("/proc/cpuinfo"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // /proc files report no size: read until the end.
        const QByteArray text = file.readAll();
        return listsFlag(text, "avx512_bf16") || listsFlag(text, "amx_bf16");
    }();
    return has;
}

} // namespace CpuFeatures
