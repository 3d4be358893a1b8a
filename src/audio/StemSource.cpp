// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/StemSource.h"

#include "audio/StemFile.h"

std::shared_ptr<StemSource> StemSource::open(const QUrl& url)
{
    return std::make_shared<StemFile>(url);
}
