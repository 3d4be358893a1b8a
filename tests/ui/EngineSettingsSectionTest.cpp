// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiHarness.h"

#include "model/LocalizedText.h"
#include "ui/settings/EngineSettingsSection.h"

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStandardItemModel>

namespace {

// Each test gets a shown settings section bound to the harness's app state, settings store and
// separator.
class EngineSettingsSectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        section = std::make_unique<EngineSettingsSection>(&h.state);
        section->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(section.get()));
    }

    // The folder comes from the separator's environment, so the files written here are the ones
    // the section measures.
    QString models() const { return h.separator->environment().modelsDirectory; }

    void writeFile(const QString& name, qsizetype size)
    {
        QDir().mkpath(models());
        QFile file(QDir(models()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The content does not matter, only the byte count, which feeds the size shown.
        file.write(QByteArray(size, 'x'));
    }

    // The expected line uses the system locale's data-size formatting, so the test holds in any
    // locale.
    QString modelsLine(qint64 bytes) const
    {
        return QStringLiteral("Models folder: ") + models() + QStringLiteral(" (")
            + QLocale::system().formattedDataSize(bytes) + QStringLiteral(")");
    }

    UiHarness h;
    std::unique_ptr<EngineSettingsSection> section;
};

} // namespace

TEST_F(EngineSettingsSectionTest, TheChoicesAreAppliedAndSaved)
{
    QComboBox* engine = section->enginePicker();
    QComboBox* quality = section->qualityPicker();
    // An engine made without settings separates with Python.
    EXPECT_EQ(engine->currentText(), QStringLiteral("Python"));
    EXPECT_FALSE(quality->isEnabled());

    struct Step
    {
        QComboBox* picker;
        Qt::Key key;
        QString settingsKey;
        QString saved;
        SeparationEngineKind engine;
        SeparationQuality quality;
    };
    // Home and End pick the first and last entry, and Up moves one entry back. Quality set to
    // "high" survives the switch to Python and back, and then Home sets it to "standard".
    const Step steps[] = {
        {engine, Qt::Key_Home, "vela.separationEngine", "builtin", SeparationEngineKind::builtIn,
            SeparationQuality::standard},
        {quality, Qt::Key_End, "vela.separationQuality", "best", SeparationEngineKind::builtIn,
            SeparationQuality::best},
        {quality, Qt::Key_Up, "vela.separationQuality", "high", SeparationEngineKind::builtIn,
            SeparationQuality::high},
        {engine, Qt::Key_End, "vela.separationEngine", "python", SeparationEngineKind::python,
            SeparationQuality::high},
        {engine, Qt::Key_Home, "vela.separationEngine", "builtin", SeparationEngineKind::builtIn,
            SeparationQuality::high},
        {quality, Qt::Key_Home, "vela.separationQuality", "standard", SeparationEngineKind::builtIn,
            SeparationQuality::standard},
    };
    for (const Step& step : steps) {
        step.picker->setFocus();
        QTest::keyClick(step.picker, step.key);
        // Each key press is saved at once under its settings key and also applied to the
        // separator.
        EXPECT_EQ(h.settings.value(step.settingsKey).toString(), step.saved);
        EXPECT_EQ(h.separator->engineKind(), step.engine) << step.saved.toStdString();
        EXPECT_EQ(h.separator->quality(), step.quality) << step.saved.toStdString();
        // Quality is the built-in engine's alone.
        EXPECT_EQ(quality->isEnabled(), step.engine == SeparationEngineKind::builtIn);
    }

    // A change made elsewhere shows here.
    h.state.setEngineKind(SeparationEngineKind::python);
    EXPECT_EQ(engine->currentText(), QStringLiteral("Python"));
    EXPECT_FALSE(quality->isEnabled());
}

TEST_F(EngineSettingsSectionTest, TheModelsFolderShowsItsSizeAndRemoveEmptiesIt)
{
    EXPECT_EQ(section->modelsLine()->text(), modelsLine(0));
    EXPECT_FALSE(section->removeModelsButton()->isEnabled()) << "nothing to remove";

    // The model (3000 bytes) and the hidden partial download (500 bytes) add up to 3500. The text
    // file of 100 bytes is not counted.
    writeFile(QStringLiteral("955717e8-8726e21a.th"), 3000);
    writeFile(QStringLiteral(".5c90dfd2-34c22ccb.th.partAbC123"), 500);
    writeFile(QStringLiteral("notes.txt"), 100);
    // The files were written outside the section, so it is asked to measure the folder again.
    section->refreshModels();
    EXPECT_EQ(section->modelsLine()->text(), modelsLine(3500)) << "models and partial downloads count";
    ASSERT_TRUE(section->removeModelsButton()->isEnabled());

    QTest::mouseClick(section->removeModelsButton(), Qt::LeftButton);
    // QDir::Hidden is needed to list the dot-named partial download, and so to prove that it was
    // removed too.
    EXPECT_EQ(QDir(models()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("notes.txt")})
        << "only the models go";
    EXPECT_EQ(section->modelsLine()->text(), modelsLine(0));
    EXPECT_FALSE(section->removeModelsButton()->isEnabled());
}

TEST_F(EngineSettingsSectionTest, TheNumberFormatIsStoredAndHandedToTheEngine)
{
    QComboBox* precision = section->precisionPicker();
    EXPECT_FALSE(precision->isEnabled()) << "the Python engine has no such choice";
    h.state.setEngineKind(SeparationEngineKind::builtIn);
    ASSERT_TRUE(precision->isEnabled());
    EXPECT_EQ(precision->currentData().toString(), QStringLiteral("auto"));
    EXPECT_EQ(precision->currentText(), QStringLiteral("Automatic"));

    struct Step
    {
        Qt::Key key;
        const char* chosen;
    };
    // bfloat16 is offered only where the processor has it; where it is not, End stops at float32.
    const bool bfloat16 = section->precisionPicker()->itemData(2, Qt::ToolTipRole).isNull();
    const Step steps[] = {
        {Qt::Key_End, bfloat16 ? "bfloat16" : "float32"}, {Qt::Key_Home, "auto"}, {Qt::Key_Down, "float32"}};
    for (const Step& step : steps) {
        precision->setFocus();
        QTest::keyClick(precision, step.key);
        EXPECT_EQ(h.settings.value("vela.matrixPrecision").toString(), QLatin1String(step.chosen));
        EXPECT_EQ(h.separator->precision(), QLatin1String(step.chosen));
    }

    // The next start reads it back, and an unknown stored value means Automatic.
    for (const char* stored : {"float32", "half"}) {
        h.settings.setValue("vela.matrixPrecision", stored);
        // A fresh AppState built on the same settings is expected to set the precision on its
        // engine as it is constructed.
        AudioEngine audio(AudioOutputKind::null);
        SeparationEngine engine(h.separator->environment());
        AppState restored(&h.settings, &h.dialogs, &audio, &engine);
        // "float32" is restored as stored, and the unknown "half" falls back to "auto".
        EXPECT_EQ(engine.precision(), QLatin1String(stored == std::string("half") ? "auto" : stored));
    }
}

TEST_F(EngineSettingsSectionTest, Bfloat16IsGreyedOutWithTheReasonWhereTheProcessorLacksIt)
{
    h.state.setEngineKind(SeparationEngineKind::builtIn);
    for (const Language language : {Language::english, Language::german}) {
        h.state.setLanguage(language);
        // The third constructor argument says whether the processor supports bfloat16. With false,
        // entry 2 is greyed out and gets the reason as its tooltip.
        EngineSettingsSection without(&h.state, nullptr, false);
        QComboBox* precision = without.precisionPicker();
        const auto* items = qobject_cast<QStandardItemModel*>(precision->model());
        ASSERT_NE(items, nullptr);
        EXPECT_FALSE(items->item(2)->isEnabled());
        const QString reason = text(TextId::precisionUnavailableText, language);
        // The reason names the required instruction set in every language checked.
        EXPECT_TRUE(reason.contains(QStringLiteral("AVX512-BF16")));
        EXPECT_EQ(precision->itemData(2, Qt::ToolTipRole).toString(), reason);
        EXPECT_EQ(precision->itemText(2), text(TextId::precisionBfloat16Text, language));

        // With support, the same entry is enabled and has no tooltip.
        EngineSettingsSection with(&h.state, nullptr, true);
        EXPECT_TRUE(qobject_cast<QStandardItemModel*>(with.precisionPicker()->model())->item(2)->isEnabled());
        EXPECT_TRUE(with.precisionPicker()->itemData(2, Qt::ToolTipRole).isNull());
    }
}
