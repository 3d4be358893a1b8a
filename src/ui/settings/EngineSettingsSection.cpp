// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/EngineSettingsSection.h"

#include "app/AppState.h"
#include "model/LocalizedText.h"
#include "separation/CpuFeatures.h"
#include "separation/ModelStore.h"
#include "separation/SeparationEngine.h"
#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// Sets the colour through the palette's WindowText role; the label belongs to `parent` through
// Qt's object tree.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The buddy lets the title's mnemonic focus the picker, and the stretch pushes the picker to the
// right edge. The returned layout has no parent until the caller adds it.
QHBoxLayout* pickerRow(QLabel* title, QComboBox* picker)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    title->setBuddy(picker);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(picker);
    return row;
}

} // namespace

// A given bfloat16Available wins; without one, the processor's own answer is used.
EngineSettingsSection::EngineSettingsSection(
    AppState* state, QWidget* parent, std::optional<bool> bfloat16Available)
    : QWidget(parent)
    , m_state(state)
    , m_bfloat16Available(bfloat16Available.value_or(CpuFeatures::multipliesBfloat16()))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_title = textLabel({}, Fonts::system(13, QFont::DemiBold), Palette::textPrimary(), this);
    column->addWidget(m_title);

    // Item data holds the engine kind as an int, and refreshChoice selects items by that data.
    // refreshTexts names item 0 by its index, so Built-in must stay first.
    m_engine = new QComboBox(this);
    m_engine->addItem(QString(), int(SeparationEngineKind::builtIn));
    m_engine->addItem(QStringLiteral("Python"), int(SeparationEngineKind::python));
    m_engineTitle = textLabel({}, Fonts::system(13), Palette::textPrimary(), this);
    column->addLayout(pickerRow(m_engineTitle, m_engine));

    // The quality names are filled in by refreshTexts by index, so items 0, 1 and 2 must stay
    // standard, high and best.
    m_quality = new QComboBox(this);
    m_quality->addItem(QString(), int(SeparationQuality::standard));
    m_quality->addItem(QString(), int(SeparationQuality::high));
    m_quality->addItem(QString(), int(SeparationQuality::best));
    m_qualityTitle = textLabel({}, Fonts::system(13), Palette::textPrimary(), this);
    column->addLayout(pickerRow(m_qualityTitle, m_quality));

    m_note = textLabel({}, Fonts::system(11), Palette::textSecondary(), this);
    m_note->setWordWrap(true);
    column->addWidget(m_note);

    // The data strings are the values AppState keeps as the precision; refreshChoice matches them
    // with findData.
    m_precision = new QComboBox(this);
    for (const char* name : {"auto", "float32", "bfloat16"})
        m_precision->addItem(QString(), QString::fromLatin1(name));
    // Item 2 is bfloat16. The qobject_cast yields null if the combo box's model is not a
    // QStandardItemModel, and the item is then left enabled.
    if (!m_bfloat16Available) {
        // Kept visible but greyed out, so that the tooltip can say why it cannot be chosen.
        if (auto* items = qobject_cast<QStandardItemModel*>(m_precision->model()))
            items->item(2)->setEnabled(false);
    }
    m_precisionTitle = textLabel({}, Fonts::system(13), Palette::textPrimary(), this);
    column->addLayout(pickerRow(m_precisionTitle, m_precision));
    m_precisionNote = textLabel({}, Fonts::system(11), Palette::textSecondary(), this);
    m_precisionNote->setWordWrap(true);
    column->addWidget(m_precisionNote);

    auto* modelsRow = new QHBoxLayout;
    modelsRow->setSpacing(12);
    m_models = textLabel({}, Fonts::system(11), Palette::textSecondary(), this);
    m_models->setWordWrap(true);
    m_models->setTextInteractionFlags(Qt::TextSelectableByMouse);
    modelsRow->addWidget(m_models, 1);
    m_remove = new QPushButton(this);
    modelsRow->addWidget(m_remove, 0, Qt::AlignVCenter);
    column->addLayout(modelsRow);

    // activated is emitted only for the user's choices, not for setCurrentIndex, so
    // refreshChoice's updates never write back into AppState.
    connect(m_engine, &QComboBox::activated, this, [this](int index) {
        m_state->setEngineKind(SeparationEngineKind(m_engine->itemData(index).toInt()));
    });
    connect(m_quality, &QComboBox::activated, this,
        [this](int index) { m_state->setQuality(SeparationQuality(m_quality->itemData(index).toInt())); });
    connect(m_precision, &QComboBox::activated, this,
        [this](int index) { m_state->setPrecision(m_precision->itemData(index).toString()); });
    connect(m_remove, &QPushButton::clicked, this, &EngineSettingsSection::removeModels);
    // The pickers follow AppState: any change to the engine settings, whether made here or
    // elsewhere, re-selects them from the stored values.
    connect(m_state, &AppState::engineChanged, this, &EngineSettingsSection::refreshChoice);
    connect(m_state, &AppState::languageChanged, this, &EngineSettingsSection::refreshTexts);
    refreshTexts();
    // A finished separation may have downloaded a model.
    connect(
        m_state->separator(), &SeparationEngine::stageChanged, this, &EngineSettingsSection::refreshModels);
    // Until this runs, each picker shows its first item whatever is stored.
    refreshChoice();
    refreshModels();
}

// The folder can change while the section is hidden, so its size is read again each time it is
// shown.
void EngineSettingsSection::showEvent(QShowEvent* event)
{
    refreshModels();
    QWidget::showEvent(event);
}

void EngineSettingsSection::refreshTexts()
{
    const Language language = m_state->language();
    m_title->setText(text(TextId::separationEngineText, language));
    m_engineTitle->setText(text(TextId::engineText, language));
    m_engine->setItemText(0, text(TextId::builtInEngineText, language));
    m_qualityTitle->setText(text(TextId::qualityText, language));
    m_quality->setItemText(0, text(TextId::standardQualityText, language));
    m_quality->setItemText(1, text(TextId::highQualityText, language));
    // Indexed by Language in declaration order: english, spanish, french, german.
    static const char* const best[] = {"Best (each stem from its own model; slow)",
        "Best (cada pista con su propio modelo; lento)", "Best (chaque piste par son propre modèle ; lent)",
        "Best (jede Spur mit eigenem Modell; langsam)"};
    // The table is indexed by the language's value, so it must keep the four entries in Language's
    // order.
    m_quality->setItemText(2, QString::fromUtf8(best[static_cast<int>(language)]));
    m_note->setText(text(TextId::builtInNoteText, language));
    m_precisionTitle->setText(text(TextId::precisionText, language));
    m_precision->setItemText(0, text(TextId::precisionAutomaticText, language));
    m_precision->setItemText(1, text(TextId::precisionFloat32Text, language));
    m_precision->setItemText(2, text(TextId::precisionBfloat16Text, language));
    // While bfloat16 is unavailable, the reason is the tooltip of both item 2 and the whole
    // picker; an empty QVariant and an empty string clear them.
    m_precision->setItemData(2,
        m_bfloat16Available ? QVariant() : QVariant(text(TextId::precisionUnavailableText, language)),
        Qt::ToolTipRole);
    m_precision->setToolTip(
        m_bfloat16Available ? QString() : text(TextId::precisionUnavailableText, language));
    m_precisionNote->setText(text(TextId::precisionNoteText, language));
    m_remove->setText(text(TextId::removeModelsText, language));
    // The models line is translated too, so it is redrawn in the new language.
    refreshModels();
}

void EngineSettingsSection::refreshChoice()
{
    // findData gives -1 for a stored value that has no item, and the picker then shows no
    // selection.
    m_engine->setCurrentIndex(m_engine->findData(int(m_state->engineKind())));
    m_quality->setCurrentIndex(m_quality->findData(int(m_state->quality())));
    // Quality and precision apply only to the built-in engine, so both are greyed out while Python
    // is chosen.
    m_quality->setEnabled(m_state->engineKind() == SeparationEngineKind::builtIn);
    m_precision->setCurrentIndex(m_precision->findData(m_state->precision()));
    m_precision->setEnabled(m_state->engineKind() == SeparationEngineKind::builtIn);
}

void EngineSettingsSection::refreshModels()
{
    // The store is made afresh from the engine's models directory, so a directory changed since
    // the last call is picked up.
    const ModelStore store = ModelStore::forCurrentUser(m_state->separator()->environment().modelsDirectory);
    const qint64 used = store.usedBytes();
    // %1 is the folder's path and %2 its size, formatted by the system locale.
    m_models->setText(text(TextId::modelsFolderText, m_state->language())
                          .arg(store.modelsDirectory(), QLocale::system().formattedDataSize(used)));
    // Removing needs something to remove and no separation running.
    m_remove->setEnabled(used > 0 && !m_state->isProcessing());
}

// On failure the error replaces the models line until the next refresh; on success the refresh
// shows the new size and disables the button when nothing is left.
void EngineSettingsSection::removeModels()
{
    const ModelStore store = ModelStore::forCurrentUser(m_state->separator()->environment().modelsDirectory);
    QString error;
    if (!store.removeAll(&error))
        m_models->setText(error);
    else
        refreshModels();
}
