// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/OutputFolderView.h"

#include "app/AppState.h"
#include "model/LocalizedText.h"
#include "ui/components/ClampedLabel.h"
#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolButton.h"
#include "ui/components/SymbolView.h"
#include "ui/main/LinkButton.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>

namespace {

// cleanPath drops a trailing separator so fileName finds the last component: "/data/Music/" gives
// "Music".
QString folderName(const QUrl& folder)
{
    const QString path = QDir::cleanPath(folder.toLocalFile());
    const QString name = QFileInfo(path).fileName();
    // The file system's root has no last component; show the path itself.
    return name.isEmpty() ? path : name;
}

} // namespace

// The row holds both states at once: the name and the change button for a set folder, the
// no-folder text and the choose link otherwise. refresh shows one pair, and both labels take
// stretch 1 because only one of them is visible at a time.
OutputFolderView::OutputFolderView(AppState* state, QWidget* parent)
    : CardBackground(nullptr, parent)
    , m_state(state)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    m_symbol = new SymbolView(QStringLiteral("folder.fill"), 14, Palette::textTertiary(), row);
    m_folderName = new ClampedLabel({}, Fonts::system(12, QFont::Medium), Palette::textPrimary(), row);
    m_noFolder = new ClampedLabel({}, Fonts::system(12), Palette::textTertiary(), row);
    m_changeButton
        = new SymbolButton(QStringLiteral("arrow.triangle.2.circlepath"), 12, Palette::textSecondary(), row);
    m_chooseLink = new LinkButton({}, Fonts::system(11, QFont::DemiBold), Palette::accent(), row);
    layout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    layout->addWidget(m_folderName, 1, Qt::AlignVCenter);
    layout->addWidget(m_noFolder, 1, Qt::AlignVCenter);
    layout->addWidget(m_changeButton, 0, Qt::AlignVCenter);
    layout->addWidget(m_chooseLink, 0, Qt::AlignVCenter);
    setContent(row);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Both buttons open the same folder chooser; the casts give the initializer list a single
    // element type.
    for (QAbstractButton* button :
        {static_cast<QAbstractButton*>(m_changeButton), static_cast<QAbstractButton*>(m_chooseLink)}) {
        connect(button, &QAbstractButton::clicked, m_state, [this] { m_state->chooseOutputFolder(); });
    }
    connect(m_state, &AppState::outputFolderChanged, this, &OutputFolderView::refresh);
    connect(m_state, &AppState::languageChanged, this, &OutputFolderView::refreshTexts);
    // Run once so the card matches the state before any signal fires.
    refreshTexts();
    refresh();
}

void OutputFolderView::refreshTexts()
{
    const Language language = m_state->language();
    m_noFolder->setText(text(TextId::noFolderSelectedText, language));
    m_chooseLink->setTitle(text(TextId::chooseFolderText, language));
    m_changeButton->setToolTip(text(TextId::chooseFolderText, language));
    m_changeButton->setAccessibleName(text(TextId::chooseFolderText, language));
}

// With no folder, the name and its tooltip are cleared, so the hidden label keeps no old path. The
// folder symbol turns accent only while a folder is set.
void OutputFolderView::refresh()
{
    const std::optional<QUrl>& folder = m_state->outputFolder();
    const bool hasFolder = folder.has_value();
    m_symbol->setColor(hasFolder ? Palette::accent() : Palette::textTertiary());
    m_folderName->setText(hasFolder ? folderName(*folder) : QString());
    m_folderName->setToolTip(hasFolder ? folder->toLocalFile() : QString());
    m_folderName->setVisible(hasFolder);
    m_changeButton->setVisible(hasFolder);
    m_noFolder->setVisible(!hasFolder);
    m_chooseLink->setVisible(!hasFolder);
}

// Empty while no folder is set. It reads the label's own hidden flag, so the result holds even
// when the card is not shown.
QString OutputFolderView::shownFolderName() const
{
    return m_folderName->isHidden() ? QString() : m_folderName->text();
}

QColor OutputFolderView::folderSymbolColor() const
{
    return m_symbol->color();
}
