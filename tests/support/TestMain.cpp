// SPDX-License-Identifier: GPL-3.0-or-later
// Shared test entry point: a QApplication (or QCoreApplication for the headless
// suites) so that event loops, timers and coroutines work, with Qt's test mode
// on so no test touches the user's real settings or data folders.
#include <QStandardPaths>
#include <gtest/gtest.h>

#ifdef QT_WIDGETS_LIB
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    // Widget tests never need a display, and the build runs the binaries to list their tests.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nor a sound card: ctest's environment list keeps only its first entry for discovered
    // tests, so the null output is chosen here too.
    if (qEnvironmentVariableIsEmpty("VELA_AUDIO_OUTPUT"))
        qputenv("VELA_AUDIO_OUTPUT", "null");
    QStandardPaths::setTestModeEnabled(true);
    TestApplication::setOrganizationName(QStringLiteral("VELA"));
    TestApplication::setApplicationName(QStringLiteral("VELA Divud Tests"));
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
