#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

struct FuzzRun
{
    const char *target;
    const char *runs;
    friend void PrintTo(const FuzzRun &r, std::ostream *os) { *os << r.target; }
};

class RtfFuzz : public ::testing::TestWithParam<FuzzRun>
{
};

// Runs a rich-text libFuzzer target for a short, fixed number of runs from an empty corpus (the
// seeds are the sample documents), so the verdict does not depend on luck, earlier runs or machine
// speed. `make bench` runs each target longer. Skipped where clang or its libFuzzer runtime is missing.
TEST_P(RtfFuzz, SurvivesABoundedFuzzRun)
{
    const QString script = QStringLiteral(NOLVARIS_SOURCE_DIR "/scripts/fuzz-rtf");
    const QString buildDir = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
    QProcess fuzz;
    fuzz.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FUZZ_SEED"), QStringLiteral("1"));
    environment.insert(QStringLiteral("FUZZ_RUNS"), QString::fromLatin1(GetParam().runs));
    fuzz.setProcessEnvironment(environment);
    fuzz.start(QStringLiteral("bash"), {script, QStringLiteral("0"), buildDir, QString::fromLatin1(GetParam().target)});
    ASSERT_TRUE(fuzz.waitForStarted());
    ASSERT_TRUE(fuzz.waitForFinished(280000)) << "the fuzz run did not end";
    const QString output = QString::fromUtf8(fuzz.readAll());
    if (output.contains(QStringLiteral("fuzz-rtf: skipped")))
        GTEST_SKIP() << output.trimmed().toStdString();
    EXPECT_EQ(fuzz.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(fuzz.exitCode(), 0) << output.right(6000).toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Done ") + QString::fromLatin1(GetParam().runs) + QStringLiteral(" runs")))
        << output.right(2000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Targets, RtfFuzz,
                         ::testing::Values(FuzzRun{"reader", "20000"}, FuzzRun{"display", "5000"}),
                         [](const auto &info) { return std::string(info.param.target); });
