// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiHarness.h"

#include "ui/settings/EngineSettingsSection.h"

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

namespace {

class EngineSettingsSectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        section = std::make_unique<EngineSettingsSection>(&h.state);
        section->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(section.get()));
    }

    QString models() const { return h.separator->environment().modelsDirectory; }

    void writeFile(const QString& name, qsizetype size)
    {
        QDir().mkpath(models());
        QFile file(QDir(models()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }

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

    writeFile(QStringLiteral("955717e8-8726e21a.th"), 3000);
    writeFile(QStringLiteral(".5c90dfd2-34c22ccb.th.partAbC123"), 500);
    writeFile(QStringLiteral("notes.txt"), 100);
    section->refreshModels();
    EXPECT_EQ(section->modelsLine()->text(), modelsLine(3500)) << "models and partial downloads count";
    ASSERT_TRUE(section->removeModelsButton()->isEnabled());

    QTest::mouseClick(section->removeModelsButton(), Qt::LeftButton);
    EXPECT_EQ(QDir(models()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("notes.txt")})
        << "only the models go";
    EXPECT_EQ(section->modelsLine()->text(), modelsLine(0));
    EXPECT_FALSE(section->removeModelsButton()->isEnabled());
}
