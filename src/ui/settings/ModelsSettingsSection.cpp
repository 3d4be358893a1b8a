// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/ModelsSettingsSection.h"

#include "app/AppState.h"
#include "separation/ModelCatalog.h"
#include "separation/ModelStore.h"
#include "separation/Recipes.h"
#include "separation/SeparationEngine.h"
#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Indexed by Language in declaration order: english, spanish, french, german.
using Texts = const char* const[4];

// A row of the section: `names` is its translated label, and `stems` are set together by choose.
// The first stem is the key for the recipe default and for the current choice.
struct Group
{
    Texts& names;
    QStringList stems;
};

// The & marks each mnemonic; with the picker set as the label's buddy, that letter moves focus to
// the picker.
Texts kVocals = {"&Vocals", "&Voces", "&Voix", "&Gesang"};
Texts kDrumsBass = {"&Drums and bass", "&Batería y bajo", "&Batterie et basse", "&Schlagzeug und Bass"};
Texts kLeadBackground = {"&Lead / background vocals", "Voz &principal / coros", "Voix &principale / chœurs",
    "&Haupt- / Hintergrundstimmen"};
Texts kVocalFx = {"Vocal &FX", "&Efectos vocales", "&FX vocaux", "Vokal-&FX"};
Texts kDrumParts = {"Drum &parts", "&Partes de batería", "&Éléments de batterie", "&Schlagzeugteile"};
Texts kTitle = {"Models", "Modelos", "Modèles", "Modelle"};
Texts kNote = {"Used when Quality is Best. Speeds are measured on this computer the first time a model runs.",
    "Se usan con la calidad Best. Las velocidades se miden en este ordenador la primera vez que se usa un "
    "modelo.",
    "Utilisés avec la qualité Best. Les vitesses sont mesurées sur cet ordinateur la première fois qu'un "
    "modèle "
    "sert.",
    "Gilt für die Qualität Best. Die Geschwindigkeit wird auf diesem Computer beim ersten Einsatz eines "
    "Modells "
    "gemessen."};
Texts kDefault = {"Recipe default: %1", "Predeterminado: %1", "Par défaut : %1", "Standard: %1"};
// A group Best's time leaves no model for is made as Standard makes it.
Texts kStandardWay = {"as in Standard", "como en Estándar", "comme en Standard", "wie bei Standard"};
// %1 is the recipe's joined models and %2 its overlap, so models a and b with overlap 2 read "a+b,
// overlap 2".
Texts kOverlap = {"%1, overlap %2", "%1, solapamiento %2", "%1, recouvrement %2", "%1, Überlappung %2"};
Texts kAverage = {"Average of %1 and %2", "Media de %1 y %2", "Moyenne de %1 et %2", "Mittel aus %1 und %2"};
// Compute time per minute of audio: seconds while short, else minutes.
Texts kSeconds = {"%1 s", "%1 s", "%1 s", "%1 s"};
Texts kMinutes = {"%1 min", "%1 min", "%1 min", "%1 Min."};
Texts kMeasured = {"%1 per min of audio here", "%1 por min de audio aquí", "%1 par min d'audio ici",
    "%1 je Min. Audio hier"};
Texts kEstimated = {"about %1 per min of audio", "unos %1 por min de audio", "environ %1 par min d'audio",
    "etwa %1 je Min. Audio"};

// Built once, on the first call. Its order gives the grid rows, the indices of m_labels and
// m_pickers, and the group number passed to choose.
const QList<Group>& groups()
{
    static const QList<Group> list {
        {kVocals, {QStringLiteral("vocals")}},
        {kDrumsBass, {QStringLiteral("drums"), QStringLiteral("bass")}},
        {kLeadBackground, {QStringLiteral("lead_vocals")}},
        {kVocalFx, {QStringLiteral("vocal_fx")}},
        {kDrumParts, {QStringLiteral("kick"), QStringLiteral("snare"), QStringLiteral("toms")}},
    };
    return list;
}

// The language's value indexes the table, which holds four entries.
QString translated(Texts& table, Language language)
{
    return QString::fromUtf8(table[static_cast<int>(language)]);
}

QLabel* textLabel(const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Keeps, in catalog order, each entry that serves every stem of the group: for drums and bass, a
// model must serve both.
QList<const ModelCatalog::Entry*> candidates(const QStringList& stems)
{
    QList<const ModelCatalog::Entry*> found;
    for (const ModelCatalog::Entry& entry : ModelCatalog::entries()) {
        if (std::all_of(
                stems.cbegin(), stems.cend(), [&](const QString& stem) { return entry.serving(stem); }))
            found.append(&entry);
    }
    return found;
}

// A measured speed is used before the catalog's estimate; with neither, or with a cost of 0 or
// less, the speed part is left out.
QString describe(const ModelCatalog::Entry& entry, const ModelStore& store, Language language)
{
    QString speed;
    // A cost is seconds of compute per second of audio.
    const auto perMinute = [&](double cost) {
        // Cost 0.5 gives 30 s, shown as "30 s"; cost 2.0 gives 120 s, which is 90 s or more, so it
        // is shown as "2 min".
        const double seconds = cost * 60.0;
        return seconds < 90.0 ? translated(kSeconds, language).arg(std::lround(seconds))
                              : translated(kMinutes, language).arg(std::lround(seconds / 60.0));
    };
    if (const auto measured = store.measuredSpeed(entry.name))
        speed = translated(kMeasured, language).arg(perMinute(*measured));
    else if (entry.cost > 0.0)
        speed = translated(kEstimated, language).arg(perMinute(entry.cost));
    // Joined, these read as, for example, "<name> — 80 MB · <licence> · 30 s per min of audio
    // here".
    QStringList parts {QStringLiteral("%1 MB").arg(entry.megabytes),
        entry.licence.isEmpty() ? QStringLiteral("licence not stated") : entry.licence};
    if (!speed.isEmpty())
        parts.append(speed);
    return entry.displayName() + QStringLiteral(" — ") + parts.join(QStringLiteral(" · "));
}

} // namespace

ModelsSettingsSection::ModelsSettingsSection(AppState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_title = textLabel(Fonts::system(13, QFont::DemiBold), Palette::textPrimary(), this);
    column->addWidget(m_title);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    for (qsizetype group = 0; group < groups().size(); ++group) {
        QLabel* label = textLabel(Fonts::system(13), Palette::textPrimary(), this);
        auto* picker = new QComboBox(this);
        // The size hint comes from 24 characters rather than from the longest description, so long
        // entries do not widen the section.
        picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        picker->setMinimumContentsLength(24);
        label->setBuddy(picker);
        grid->addWidget(label, int(group), 0);
        grid->addWidget(picker, int(group), 1);
        // The group index is captured by value, so each picker reports its own row to choose.
        connect(picker, &QComboBox::activated, this, [this, group](int index) { choose(int(group), index); });
        m_labels.append(label);
        m_pickers.append(picker);
    }
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    m_note = textLabel(Fonts::system(11), Palette::textSecondary(), this);
    m_note->setWordWrap(true);
    column->addWidget(m_note);
    connect(m_state, &AppState::languageChanged, this, &ModelsSettingsSection::rebuild);
    connect(m_state, &AppState::engineChanged, this, &ModelsSettingsSection::rebuild);
    // A finished run may have measured a model's speed.
    connect(m_state->separator(), &SeparationEngine::stageChanged, this, [this] {
        // Speeds are measured only once a run completes, so earlier stages do not rebuild the
        // pickers.
        if (m_state->separator()->stage().kind() == SeparationStage::Kind::complete)
            rebuild();
    });
    rebuild();
}

void ModelsSettingsSection::showEvent(QShowEvent* event)
{
    // Rebuilding on show picks up speeds measured and choices made while the section was hidden.
    rebuild();
    QWidget::showEvent(event);
}

void ModelsSettingsSection::rebuild()
{
    const Language language = m_state->language();
    const ModelStore store = ModelStore::forCurrentUser(m_state->separator()->environment().modelsDirectory);
    m_title->setText(translated(kTitle, language));
    m_note->setText(translated(kNote, language));
    const QMap<QString, QString>& chosen = m_state->modelChoices();
    // Best's own choice on this machine (the models that fit its time here) is the default.
    QHash<QString, Recipes::Way> best;
    // Best's recipe is worked out with the speeds measured here, and its ways are keyed by stem
    // for the lookup below.
    for (const Recipes::Way& way : Recipes::table(
             SeparationQuality::best, [&store](const QString& model) { return store.measuredSpeed(model); }))
        best.insert(way.stem, way);
    for (qsizetype group = 0; group < groups().size(); ++group) {
        const Group& g = groups()[group];
        m_labels[group]->setText(translated(g.names, language));
        QComboBox* picker = m_pickers[group];
        // Keeps the picker's signals quiet while it is cleared and refilled.
        const QSignalBlocker quiet(picker);
        picker->clear();
        // A stem missing from the table gets a default-constructed Way; one with no models is
        // shown as "as in Standard".
        const Recipes::Way way = best.value(g.stems.first());
        QString recipe = way.models.join(QLatin1Char('+'));
        if (way.models.isEmpty())
            recipe = translated(kStandardWay, language);
        else if (way.overlap > 0)
            recipe = translated(kOverlap, language).arg(recipe).arg(way.overlap);
        // The default item's data is an empty string, which choose takes as "no choice of its
        // own".
        picker->addItem(translated(kDefault, language).arg(recipe), QString());
        const QList<const ModelCatalog::Entry*> offered = candidates(g.stems);
        for (const ModelCatalog::Entry* entry : offered)
            picker->addItem(describe(*entry, store, language), entry->name);
        // The average item uses only the first two candidates, and its data is their names joined
        // by "+".
        if (offered.size() >= 2)
            picker->addItem(
                translated(kAverage, language).arg(offered[0]->displayName(), offered[1]->displayName()),
                offered[0]->name + QLatin1Char('+') + offered[1]->name);
        // A first stem with no stored choice finds the default item by its empty data; a stored
        // value that no item has falls back to the default as well.
        const int current = picker->findData(chosen.value(g.stems.first()));
        picker->setCurrentIndex(current < 0 ? 0 : current);
    }
}

// Writes the chosen value for every stem of the group, or removes them all for the default item,
// then stores the whole map at once.
void ModelsSettingsSection::choose(int group, int index)
{
    QMap<QString, QString> choices = m_state->modelChoices();
    const QString value = m_pickers[group]->itemData(index).toString();
    for (const QString& stem : groups()[group].stems) {
        if (value.isEmpty())
            choices.remove(stem);
        else
            choices.insert(stem, value);
    }
    m_state->setModelChoices(choices);
}
