/*
 * Drives the export and restore commands without opening a real dialog, and checks what the user
 * would be asked and told. The fixture replaces the dialogs with functions that return prepared
 * answers and record the proposed names, the alerts and the requests to quit. Exports finish in
 * the background, so those tests wait for the finished signal before reading the alerts, whereas
 * the restore steps are checked as soon as the call returns. The last test stands apart from the
 * fixture and covers the notice shown at startup.
 */
#include "backup/views/VeskArchiveCommands.h"
#include "library/SQLiteDatabase.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QMutex>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// The library database, holding the memories.
void makeCommandsDatabase(const QString &libraryFolder, const QVector<VeskItem> &memories)
{
    // The database object is a temporary that is destroyed at the end of this statement, before
    // the export goes to the library.
    SQLiteDatabase(libraryFolder).saveAll(memories);
}

// The Qt warnings given while it lives.
class QtWarnings
{
public:
    // The pointer is set before the handler is installed, so the first message already finds its
    // object. The destructor goes the other way round: it puts the old handler back first and
    // clears the pointer afterwards.
    QtWarnings() { s_current = this; m_previous = qInstallMessageHandler(&QtWarnings::handle); }
    ~QtWarnings()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines() const
    {
        // Messages can arrive from the export's thread while the test reads, so the list is copied
        // under the lock.
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Warnings are kept and other message types are not, but both are passed on to the earlier
        // handler when there is one, so the normal output is not lost.
        if (type == QtWarningMsg && s_current) {
            QMutexLocker lock(&s_current->m_mutex);
            s_current->m_lines << message;
        }
        if (s_current && s_current->m_previous)
            s_current->m_previous(type, context, message);
    }
    // Qt takes a plain function as its handler, so the static function reaches the object through
    // this pointer. One object can therefore be in use at a time; a second would take the messages
    // away from the first.
    static inline QtWarnings *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    // Mutable so that the const method lines() can lock it.
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// One alert as the user saw it.
struct ShownAlert
{
    // Holds the alert's main text, while the field below holds its informative text. Plain copies
    // are kept, so the checks do not depend on the message box still existing.
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;
    QString defaultButton;
    Qt::WindowModality modality;
};

// A test sets the prepared answers first, runs a command and then reads the recorded lists. With
// nothing set, both choosers answer as a cancelled panel does.
class ArchiveCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestEnvironment::resetFolders();
        locations = {TestEnvironment::dataHome(), TestEnvironment::configHome() + "/Nolvaris/Nolvaris.ini"};
        commands.setLocations(locations);
        VeskArchiveCommands::Dialogs dialogs;
        // The proposed name is recorded even when the answer is an empty optional, so a test can
        // check the proposal and the cancelling together.
        dialogs.chooseExportTarget = [this](QWidget *, const QString &proposed) {
            proposedNames << proposed;
            return exportTarget;
        };
        dialogs.chooseArchive = [this](QWidget *) { return chosenArchive; };
        dialogs.runAlert = [this](QMessageBox &alert) -> QAbstractButton * {
            ShownAlert shown{alert.text(), alert.informativeText(), alert.icon(), {}, {}, alert.windowModality()};
            // The answer is the button whose text equals nextAnswer. If none matches, null is
            // returned, which is what the export tests give back for their OK alert.
            QAbstractButton *answer = nullptr;
            for (QAbstractButton *button : alert.buttons()) {
                shown.buttons << button->text();
                if (button->text() == nextAnswer)
                    answer = button;
            }
            if (alert.defaultButton())
                shown.defaultButton = alert.defaultButton()->text();
            alerts.append(shown);
            return answer;
        };
        // Quitting is counted rather than carried out, so the test process goes on and can check
        // that it was asked for once.
        dialogs.quit = [this] { ++quits; };
        commands.setDialogs(dialogs);
    }

    QString library() const { return locations.libraryFolder(); }

    void makeLibrary()
    {
        writeTestFile(library() + "/Items/AA000000-0000-4000-8000-000000000001/a.jpg", "jpeg");
        // These 8192 letters do not form an SQLite header, so the file exists but cannot be opened
        // as a database. The export test relies on that to make its first run fail.
        writeTestFile(library() + "/vesk.sqlite3", QByteArray(8192, 'n'));
    }

    VeskCompleteArchive::Locations locations;
    VeskArchiveCommands commands{nullptr};
    // An empty optional here or in chosenArchive means that the panel was cancelled.
    std::optional<QString> exportTarget;
    std::optional<QString> chosenArchive;
    QString nextAnswer;
    QStringList proposedNames;
    QList<ShownAlert> alerts;
    int quits = 0;
};

} // namespace

TEST_F(ArchiveCommandsTest, TheCommandsReadAsTheFileMenuShowsThem)
{
    EXPECT_EQ(commands.exportAction()->text(), QString::fromUtf8("Export Complete Archive…"));
    EXPECT_EQ(commands.restoreAction()->text(), QString::fromUtf8("Restore from Archive…"));
    EXPECT_TRUE(commands.exportAction()->shortcut().isEmpty());
    EXPECT_TRUE(commands.restoreAction()->shortcut().isEmpty());
}

TEST_F(ArchiveCommandsTest, CancellingTheSavePanelStartsNothing)
{
    int finished = 0;
    QObject::connect(&commands, &VeskArchiveCommands::exportFinished, [&] { ++finished; });
    commands.exportAction()->trigger();
    // Waiting events are handled before the checks, so a finish signal or an alert that was merely
    // queued would still be noticed.
    settleEvents();
    EXPECT_EQ(proposedNames, QStringList{"NOLVARIS-Complete-Archive-" + QDate::currentDate().toString("yyyy-MM-dd")});
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ArchiveCommandsTest, TheExportEndsInItsResultAlert)
{
    makeLibrary();
    int finished = 0;
    QObject::connect(&commands, &VeskArchiveCommands::exportFinished, [&] { ++finished; });
    exportTarget = TestEnvironment::tempDir() + "/Saved";
    commands.presentExportPanel();
    // The export works on another thread, so the test runs events until the signal arrives, for at
    // most 20000 ms. The alert has been recorded by then.
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }, 20000));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, "Archive Not Completed");
    // 26 is SQLite's result code SQLITE_NOTADB, given for a file that is not a database.
    EXPECT_EQ(alerts[0].text, "SQLite backup error: Backup did not finish (26, 26)")
        << "a file of letters is no database";
    EXPECT_EQ(alerts[0].icon, QMessageBox::Warning);
    EXPECT_EQ(alerts[0].buttons, QStringList{"OK"});
    EXPECT_EQ(alerts[0].modality, Qt::ApplicationModal);

    // A library with no database file can still be exported, unlike one whose database cannot be
    // read. The same target path is used again, and this time the archive must be there at the
    // end.
    QFile::remove(library() + "/vesk.sqlite3");
    commands.presentExportPanel();
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }, 20000));
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[1].title, "Archive Exported and Verified");
    EXPECT_EQ(alerts[1].text, "Your independent archive is saved at:\n" + *exportTarget);
    EXPECT_EQ(alerts[1].icon, QMessageBox::Information);
    EXPECT_EQ(alerts[1].buttons, QStringList{"OK"});
    EXPECT_TRUE(QFileInfo::exists(*exportTarget + "/Collection.json"));
}

// The export lowers the pool thread it runs on and gives it back its priority without a complaint from Qt.
TEST_F(ArchiveCommandsTest, TheExportGivesItsThreadBackAsItFoundIt)
{
    // No database is written here, so the export runs through to its success alert.
    writeTestFile(library() + "/Items/AA000000-0000-4000-8000-000000000001/a.jpg", "jpeg");
    int finished = 0;
    QObject::connect(&commands, &VeskArchiveCommands::exportFinished, [&] { ++finished; });
    exportTarget = TestEnvironment::tempDir() + "/Saved";
    // Installed before the export starts, so that warnings from lowering the priority and from
    // restoring it are both caught.
    QtWarnings warnings;
    commands.presentExportPanel();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }, 20000));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, "Archive Exported and Verified");
    // Warnings that do not mention setPriority do not fail the test, but the whole list is printed
    // if this check does.
    EXPECT_TRUE(warnings.lines().filter("setPriority").isEmpty()) << warnings.lines().join('\n').toStdString();
}

TEST_F(ArchiveCommandsTest, RestoreAsksValidatesConfirmsStagesAndQuits)
{
    writeTestFile(library() + "/Items/AA000000-0000-4000-8000-000000000001/a.jpg", "jpeg");
    // An archive without a library database is refused before any question.
    const QString archive = TestEnvironment::tempDir() + "/Archive";
    VeskItem note;
    note.id = QUuid::createUuid();
    note.title = "One";
    note.createdAt = QDateTime::currentDateTimeUtc();
    // The library has no database yet, so this archive is complete except for that file, which the
    // third attempt below depends on.
    VeskCompleteArchive::exportArchive({note}, {}, archive, "Vesk", locations);

    commands.restoreFromArchive();
    EXPECT_TRUE(alerts.isEmpty()) << "cancelling the open panel";

    // The folder exists but is not an archive itself, so the refusal comes from a file that cannot
    // be found inside it.
    chosenArchive = TestEnvironment::tempDir();
    commands.restoreFromArchive();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, "Archive Cannot Be Restored");
    EXPECT_TRUE(alerts[0].text.contains("No such file or directory")) << alerts[0].text.toStdString();

    chosenArchive = archive;
    commands.restoreFromArchive();
    // Just one alert was added, the refusal; the confirmation question was not put.
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[1].text, "Main collection database is missing.");

    // With a database the archive is announced with its recorded count.
    alerts.clear();
    // The new archive goes to the same path, so the old folder is removed first.
    QDir(archive).removeRecursively();
    makeCommandsDatabase(library(), {note});
    VeskCompleteArchive::exportArchive({note}, {}, archive, "Vesk", locations);
    nextAnswer = "Cancel";
    commands.restoreFromArchive();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, "Restore NOLVARIS Collection?");
    EXPECT_EQ(alerts[0].text,
              "This archive contains 1 memories. Restoring replaces your current collection, People and Pets "
              "associations, and Receipts records with the archived copies. NOLVARIS will preserve a safety copy of "
              "your current data. The restore happens when you reopen the application.");
    EXPECT_EQ(alerts[0].icon, QMessageBox::Warning);
    EXPECT_EQ(alerts[0].buttons, QStringList({"Restore on Next Launch", "Cancel"}));
    EXPECT_EQ(alerts[0].defaultButton, "Restore on Next Launch");
    // Cancelling must leave no pending folder, or the next launch would find a restore that the
    // user declined.
    EXPECT_FALSE(QFileInfo::exists(TestEnvironment::dataHome() + "/.NOLVARIS-Restore-Pending"));
    EXPECT_EQ(quits, 0);

    nextAnswer = "Restore on Next Launch";
    commands.restoreFromArchive();
    // The three are the cancelled question, the question answered with yes, and the closing
    // message.
    ASSERT_EQ(alerts.size(), 3);
    EXPECT_EQ(alerts[2].title, "Archive Ready to Restore");
    EXPECT_EQ(alerts[2].text, "The archive has been verified and prepared. NOLVARIS will now close. Reopen it to "
                              "restore your collection.");
    EXPECT_EQ(alerts[2].buttons, QStringList{"Close NOLVARIS"});
    // The prepared answer does not match the "Close NOLVARIS" button, so null was returned for
    // that alert, yet the quit was still requested.
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(QFileInfo::exists(TestEnvironment::dataHome() + "/.NOLVARIS-Restore-Pending/Collection.json"));

    // A second restore is refused after its confirmation, with no copy made.
    commands.restoreFromArchive();
    // Two more alerts came: the question at index 3, answered as before, and the refusal at index
    // 4.
    ASSERT_EQ(alerts.size(), 5);
    EXPECT_EQ(alerts[3].title, "Restore NOLVARIS Collection?");
    EXPECT_EQ(alerts[4].title, "Archive Cannot Be Restored");
    EXPECT_EQ(alerts[4].text, "A restore is already pending. Reopen NOLVARIS to complete it.");
    // Counting the entries rather than looking for the pending one also catches a temporary copy
    // left beside it.
    EXPECT_EQ(QDir(TestEnvironment::dataHome()).entryList({".NOLVARIS-Restore-*"}, QDir::AllEntries | QDir::Hidden).size(), 1);
    EXPECT_EQ(quits, 1);
}

TEST(ArchiveStartupNotice, TheNoticeIsASheetOnTheFirstPlainWindow)
{
    QWidget panel(nullptr, Qt::Tool);
    panel.show();
    // The tool window is visible at this point but is passed over, so there is no window to attach
    // the notice to.
    EXPECT_EQ(startupNoticeWindow(nullptr), nullptr) << "a panel takes no notice";
    QWidget window;
    window.show();
    ASSERT_EQ(startupNoticeWindow(nullptr), &window);

    struct NoticeCase
    {
        bool isError;
        QMessageBox::Icon icon;
        QString button;
    };
    for (const NoticeCase &c : {NoticeCase{true, QMessageBox::Warning, "OK"},
                                NoticeCase{false, QMessageBox::Information, "Continue"}}) {
        // QPointer turns null when the message box is deleted, which is how the test later sees
        // that the sheet is gone.
        QPointer<QMessageBox> sheet = showStartupNoticeSheet(&window, {"Title", "Message", c.isError});
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->text(), "Title");
        EXPECT_EQ(sheet->informativeText(), "Message");
        EXPECT_EQ(sheet->icon(), c.icon);
        ASSERT_EQ(sheet->buttons().size(), 1);
        EXPECT_EQ(sheet->buttons().first()->text(), c.button);
        // Window modality blocks just the parent window, unlike the application-wide modality of
        // the export alert.
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->parentWidget(), &window);
        EXPECT_TRUE(sheet->isVisible());
        sheet->buttons().first()->click();
        // Lets a deletion that was put off until the event loop runs take place before the pointer
        // is checked.
        settleEvents();
        EXPECT_FALSE(sheet) << "dismissed without a trace";
    }
}
