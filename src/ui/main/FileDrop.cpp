// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/FileDrop.h"

#include "app/AppState.h"

#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <algorithm>

bool FileDrop::carriesFile(const QMimeData* mime)
{
    // Null data or data without URLs carries no file. Otherwise any local URL in the list is
    // enough.
    if (!mime || !mime->hasUrls())
        return false;
    const QList<QUrl> urls = mime->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

std::optional<QUrl> FileDrop::firstFile(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return std::nullopt;
    return firstFile(mime->urls());
}

std::optional<QUrl> FileDrop::firstFile(const QList<QUrl>& urls)
{
    // Only the first URL is looked at: if it isn't a local file with a path, the result is empty
    // even when a later URL is local.
    if (urls.isEmpty() || !urls.constFirst().isLocalFile() || urls.constFirst().toLocalFile().isEmpty())
        return std::nullopt;
    return urls.constFirst();
}

void FileDrop::deliver(AppState* state, const QMimeData* mime)
{
    // Null data or data without URLs does nothing.
    if (mime && mime->hasUrls())
        deliver(state, mime->urls());
}

void FileDrop::deliver(AppState* state, const QList<QUrl>& urls)
{
    const std::optional<QUrl> url = firstFile(urls);
    if (!state || !url)
        return;
    // Adopted after the drop has returned, so the drag source (a file manager) stays responsive;
    // the probe itself runs off the main thread.
    QTimer::singleShot(0, state, [state = QPointer<AppState>(state), file = *url] {
        // The QPointer stops the call if the state was destroyed before the zero timer fired.
        if (state)
            state->chooseInputFile(file);
    });
}
