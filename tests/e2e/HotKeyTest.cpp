#include "AppProcess.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A private X server for one test, with the application running on it. Keys are pressed with
// xdotool and the clipboard is served by xclip, both as separate X clients.
class XServerSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *tool : {"Xvfb", "xdotool", "xclip"})
            ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " comes from scripts/install-deps";
        // The server takes the first free display itself and writes its number on its output once
        // it accepts clients, so two tests never race for one.
        server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1400x900x24", "-nolisten", "tcp"});
        QByteArray number;
        if (server.waitForStarted(10000))
            waitUntil([&] {
                number += server.readAllStandardOutput();
                return number.contains('\n') || server.state() == QProcess::NotRunning;
            }, 30000);
        number = number.trimmed();
        bool numeric = false;
        number.toInt(&numeric);
        if (numeric && server.state() == QProcess::Running)
            display = ":" + QString::fromLatin1(number);
        ASSERT_FALSE(display.isEmpty()) << "no X server came up";
    }

    void TearDown() override
    {
        for (auto &app : apps) {
            app->kill();
            app->waitForFinished(5000);
        }
        server.terminate();
        if (!server.waitForFinished(5000))
            server.kill();
    }

    QProcessEnvironment xEnvironment(const QString &root) const
    {
        QProcessEnvironment environment = freshAppEnvironment(root);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display);
        environment.remove("WAYLAND_DISPLAY");
        return environment;
    }

    // Runs an X client to its end and answers its output.
    QString runClient(const QString &program, const QStringList &arguments, const QByteArray &input = {})
    {
        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        client.setProcessEnvironment(environment);
        client.start(program, arguments);
        client.waitForStarted(5000);
        if (!input.isNull()) {
            client.write(input);
            client.closeWriteChannel();
        }
        client.waitForFinished(10000);
        return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
    }

    bool windowNamed(const QString &name)
    {
        return !runClient("xdotool", {"search", "--name", "^" + name + "$"}).isEmpty();
    }

    // Whether the process shows a window of that name; another copy's window does not count.
    bool showsWindow(const QProcess &app, const QString &name)
    {
        return !runClient("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(app.processId()),
                                      "--name", "^" + name + "$"})
                    .isEmpty();
    }

    // Starts the application with its own folders under `root` and waits until its own main window is
    // shown; the hot keys are registered on its next turn.
    QProcess &startApp(const QString &root)
    {
        apps.push_back(std::make_unique<QProcess>());
        QProcess &app = *apps.back();
        EXPECT_TRUE(launchApp(app, xEnvironment(root), AppErrors::read));
        EXPECT_TRUE(waitUntil([&] { return showsWindow(app, "NOLVARIS") || app.state() == QProcess::NotRunning; }, kAppWaitMs));
        return app;
    }

    // How a copy that is not running ended, and what it wrote on its way out.
    static std::string howItEnded(QProcess &app)
    {
        return QStringLiteral("exit %1 (%2), errors: %3")
            .arg(app.exitCode())
            .arg(app.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed") : QStringLiteral("ended"),
                 QString::fromUtf8(app.readAllStandardError()))
            .toStdString();
    }

    void putOnClipboard(const QByteArray &bytes, const QString &type)
    {
        const QString file = TestEnvironment::tempDir() + "/clipboard-" + QString::number(++clipboardCount);
        writeTestFile(file, bytes);
        // xclip keeps serving the selection in the background until another client takes it.
        runClient("xclip", {"-selection", "clipboard", "-t", type, "-i", file});
    }

    QVector<LibraryRow> rowsOf(const QString &root)
    {
        return readLibraryRows(root + "/data/Vesk/vesk.sqlite3").value_or(QVector<LibraryRow>());
    }

    QString display;
    QProcess server;
    std::vector<std::unique_ptr<QProcess>> apps;
    int clipboardCount = 0;
};

} // namespace

TEST_F(XServerSession, CtrlAltVCapturesALinkAndAPastedImage)
{
    const QString root = TestEnvironment::tempDir() + "/hotkeys-capture";
    QProcess &app = startApp(root);
    ASSERT_EQ(app.state(), QProcess::Running) << howItEnded(app);

    putOnClipboard("https://example.com/x", "UTF8_STRING");
    runClient("xdotool", {"key", "ctrl+alt+v"});
    ASSERT_TRUE(waitUntil([&] { return rowsOf(root).size() == 1; }, kAppWaitMs)) << "no memory from the clipboard";
    const LibraryRow link = rowsOf(root).first();
    EXPECT_EQ(link.kind, "url");
    EXPECT_EQ(link.title, "example.com");

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString png = TestEnvironment::tempDir() + "/picture.png";
    ASSERT_TRUE(picture.save(png, "PNG"));
    putOnClipboard(readTestFile(png), "image/png");
    runClient("xdotool", {"key", "ctrl+alt+v"});
    ASSERT_TRUE(waitUntil([&] { return rowsOf(root).size() == 2; }, kAppWaitMs)) << "no memory from the pasted image";
    LibraryRow image;
    for (const LibraryRow &row : rowsOf(root))
        if (row.kind == "image")
            image = row;
    static const QRegularExpression storedName(
        "^Vesk-Clipboard-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$");
    const QString name = QFileInfo(image.filePath).fileName();
    EXPECT_TRUE(storedName.match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(readTestFile(image.filePath), readTestFile(png));
    // The row is stored a moment before the capture removes its temporary file.
    EXPECT_TRUE(waitUntil([&] { return QDir(root + "/tmp").entryList({"Vesk-Clipboard-*"}, QDir::Files).isEmpty(); },
                          kAppWaitMs))
        << "the temporary image is removed";
}

TEST_F(XServerSession, ASecondCopyCannotTakeCtrlAltTAndSaysSo)
{
    QProcess &first = startApp(TestEnvironment::tempDir() + "/hotkeys-first");
    ASSERT_EQ(first.state(), QProcess::Running) << howItEnded(first);
    EXPECT_FALSE(windowNamed("NOLVARIS shortcut unavailable"));

    QProcess &second = startApp(TestEnvironment::tempDir() + "/hotkeys-second");
    QByteArray errors;
    const QByteArray line = "Vesk global hotkey shortcut registration failed: 10\n";
    EXPECT_TRUE(waitUntil([&] {
        errors += second.readAllStandardError();
        return errors.contains(line);
    }, kAppWaitMs)) << errors.toStdString();
    EXPECT_TRUE(waitUntil([&] { return windowNamed("NOLVARIS shortcut unavailable"); }, kAppWaitMs));
    EXPECT_EQ(second.state(), QProcess::Running);
}
