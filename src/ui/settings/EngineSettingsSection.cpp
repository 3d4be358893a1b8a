// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/EngineSettingsSection.h"

#include "app/AppState.h"
#include "separation/ModelStore.h"
#include "separation/SeparationEngine.h"
#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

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

EngineSettingsSection::EngineSettingsSection(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(textLabel(QStringLiteral("Separation Engine"), Fonts::system(13, QFont::DemiBold),
        Palette::textPrimary(), this));

    m_engine = new QComboBox(this);
    m_engine->addItem(QStringLiteral("Built-in"), int(SeparationEngineKind::builtIn));
    m_engine->addItem(QStringLiteral("Python"), int(SeparationEngineKind::python));
    column->addLayout(pickerRow(
        textLabel(QStringLiteral("&Engine"), Fonts::system(13), Palette::textPrimary(), this), m_engine));

    m_quality = new QComboBox(this);
    m_quality->addItem(QStringLiteral("Standard"), int(SeparationQuality::standard));
    m_quality->addItem(QStringLiteral("High (about 4× slower)"), int(SeparationQuality::high));
    m_quality->addItem(
        QStringLiteral("Best (each stem from its own model; slow)"), int(SeparationQuality::best));
    column->addLayout(pickerRow(
        textLabel(QStringLiteral("&Quality"), Fonts::system(13), Palette::textPrimary(), this), m_quality));

    QLabel* note
        = textLabel(QStringLiteral("Built-in needs no Python. The first separation downloads the model "
                                   "once, about 80 MB (High: about 320 MB)."),
            Fonts::system(11), Palette::textSecondary(), this);
    note->setWordWrap(true);
    column->addWidget(note);

    auto* modelsRow = new QHBoxLayout;
    modelsRow->setSpacing(12);
    m_models = textLabel({}, Fonts::system(11), Palette::textSecondary(), this);
    m_models->setWordWrap(true);
    m_models->setTextInteractionFlags(Qt::TextSelectableByMouse);
    modelsRow->addWidget(m_models, 1);
    m_remove = new QPushButton(QStringLiteral("Remove downloaded models"), this);
    modelsRow->addWidget(m_remove, 0, Qt::AlignVCenter);
    column->addLayout(modelsRow);

    connect(m_engine, &QComboBox::activated, this, [this](int index) {
        m_state->setEngineKind(SeparationEngineKind(m_engine->itemData(index).toInt()));
    });
    connect(m_quality, &QComboBox::activated, this,
        [this](int index) { m_state->setQuality(SeparationQuality(m_quality->itemData(index).toInt())); });
    connect(m_remove, &QPushButton::clicked, this, &EngineSettingsSection::removeModels);
    connect(m_state, &AppState::engineChanged, this, &EngineSettingsSection::refreshChoice);
    // A finished separation may have downloaded a model.
    connect(
        m_state->separator(), &SeparationEngine::stageChanged, this, &EngineSettingsSection::refreshModels);
    refreshChoice();
    refreshModels();
}

void EngineSettingsSection::showEvent(QShowEvent* event)
{
    refreshModels();
    QWidget::showEvent(event);
}

void EngineSettingsSection::refreshChoice()
{
    m_engine->setCurrentIndex(m_engine->findData(int(m_state->engineKind())));
    m_quality->setCurrentIndex(m_quality->findData(int(m_state->quality())));
    m_quality->setEnabled(m_state->engineKind() == SeparationEngineKind::builtIn);
}

void EngineSettingsSection::refreshModels()
{
    const ModelStore store = ModelStore::forCurrentUser(m_state->separator()->environment().modelsDirectory);
    const qint64 used = store.usedBytes();
    m_models->setText(QStringLiteral("Models folder: ") + store.modelsDirectory() + QStringLiteral(" (")
        + QLocale::system().formattedDataSize(used) + QStringLiteral(")"));
    m_remove->setEnabled(used > 0 && !m_state->isProcessing());
}

void EngineSettingsSection::removeModels()
{
    const ModelStore store = ModelStore::forCurrentUser(m_state->separator()->environment().modelsDirectory);
    QString error;
    if (!store.removeAll(&error))
        m_models->setText(error);
    else
        refreshModels();
}
