#pragma once
#include "support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The main of every test program.
namespace TestEnvironment {

// Gives every test a fresh set of folders and settings.
class FreshFolders : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override { resetFolders(); }
};

// Prepares the folders and the environment, starts `Application` and runs every test.
template <class Application>
int runAllTests(int argc, char **argv)
{
    QTemporaryDir base(QDir::tempPath() + QStringLiteral("/nolvaris-test-XXXXXX"));
    base.setAutoRemove(true);
    setRoot(base.path());
    QDir().mkpath(base.path() + QStringLiteral("/home"));
    qputenv("HOME", (base.path() + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_CACHE_HOME", (base.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("TMPDIR", tempDir().toUtf8());
    resetFolders();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    qputenv("OMP_THREAD_LIMIT", "1");

    Application app(argc, argv);
    Application::setOrganizationName(QStringLiteral("Nolvaris"));
    Application::setApplicationName(QStringLiteral("Nolvaris"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFolders);
    const int result = RUN_ALL_TESTS();
    // Work still running must end before the application and the folders go.
    waitForBackgroundWork();
    return result;
}
} // namespace TestEnvironment
