#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

// Runs the RTF reader's libFuzzer target for a short, bounded time (the seeds are the sample
// documents). `make bench` runs it longer. Skipped where clang or its libFuzzer runtime is missing.
TEST(RtfFuzz, ReaderSurvivesABoundedFuzzRun)
{
    const QString script = QStringLiteral(NOLVARIS_SOURCE_DIR "/scripts/fuzz-rtf");
    const QString buildDir = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
    QProcess fuzz;
    fuzz.setProcessChannelMode(QProcess::MergedChannels);
    // A fixed seed and run count, so the suite's verdict does not depend on luck or machine speed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FUZZ_SEED"), QStringLiteral("1"));
    environment.insert(QStringLiteral("FUZZ_RUNS"), QStringLiteral("20000"));
    fuzz.setProcessEnvironment(environment);
    fuzz.start(QStringLiteral("bash"), {script, QStringLiteral("20"), buildDir});
    ASSERT_TRUE(fuzz.waitForStarted());
    ASSERT_TRUE(fuzz.waitForFinished(280000)) << "the fuzz run did not end";
    const QString output = QString::fromUtf8(fuzz.readAll());
    if (output.contains(QStringLiteral("fuzz-rtf: skipped")))
        GTEST_SKIP() << output.trimmed().toStdString();
    EXPECT_EQ(fuzz.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(fuzz.exitCode(), 0) << output.right(6000).toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Done "))) << output.right(2000).toStdString();
}
