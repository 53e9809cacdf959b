/*
 * Puts edit requests from the phone into its container, lets PhoneEditAnswers decide them against
 * a fake library, and opens the receipts written in reply. A request starts from the memory's
 * present title, note and text, so a later difference from that base can be told as a conflict. An
 * applied edit is saved to the library first and answered afterwards, and the tests break each of
 * these steps in turn: a failed save leaves the request waiting, while a failed answer leaves a
 * saved edit that must not be saved twice.
 */
#include "../phone/PhoneTestSupport.h"
#include "phone/PhoneEditIntake.h"
#include "platform/FileSystemError.h"
#include "store/PhoneEditAnswers.h"
#include "support/FakeLibrary.h"
#include "support/QtPrinters.h"
#include "values/DateCoding.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The answers on a library in memory whose keychain holds the paired key, with the container in place.
// With failAnswers set, every answer fails to be written as on a read-only folder.
class PhoneEditAnswersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        keychain.secret = phoneKeyBytes();
        library.setKeychain(keychain);
        makePhoneContainer();
    }

    static VeskItem answersMemory(const QString &title)
    {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.title = title;
        item.createdAt = DateCoding::fromSecondsSinceReferenceDate(690000000);
        item.text = QStringLiteral("Swim");
        item.note = QStringLiteral("note");
        item.searchableText = title;
        return item;
    }

    // A request from the memory as it is now, setting nothing yet.
    static NolvarisPhoneMemoryEdit answersRequest(const VeskItem &memory)
    {
        // The base fields record what the phone saw. A memory without text gives an empty base
        // body, and a new value left unset asks for no change to that field.
        NolvarisPhoneMemoryEdit edit;
        edit.id = QUuid::createUuid();
        edit.memoryID = memory.id;
        edit.createdAt = DateCoding::fromSecondsSinceReferenceDate(700000000);
        edit.baseTitle = memory.title;
        edit.baseDetails = memory.note;
        edit.baseBody = memory.text.value_or(QString());
        return edit;
    }

    static QString answerPath(const QUuid &id)
    {
        // The receipt is named after the request, not the memory, so two edits of one memory get
        // separate answers.
        return phoneEditsPath() + QLatin1Char('/') + NolvarisPhoneMemoryEditReceipt::fileName(id);
    }

    static std::optional<NolvarisPhoneMemoryEditReceipt> answerTo(const QUuid &id)
    {
        // No receipt that can be opened with the test key counts as no answer, which is how the
        // tests recognise a request still waiting.
        const std::optional<QByteArray> json = openPhoneFile(answerPath(id), phoneTestKey());
        if (!json)
            return std::nullopt;
        return NolvarisPhoneMemoryEditReceipt::fromJson(QJsonDocument::fromJson(*json).object());
    }

    // Counts the saves the fake library recorded, so a test has to clear its calls first to count
    // from a given point.
    qsizetype updates() const { return library.calls.filter(QStringLiteral("update:")).size(); }

    FakeLibrary library;
    PhoneFakeKeychain keychain;
    // The writer below looks at this flag on each call, so a test can let one pass fail and the
    // next succeed with the same PhoneEditAnswers, which keeps what it remembers between them.
    bool failAnswers = false;
    PhoneEditAnswers answers{library, [this](const QString &path, const QByteArray &bytes) {
                                 if (failAnswers)
                                     throw FileSystemError(QStringLiteral("read-only folder"), path);
                                 phone::writeWholeFile(path, bytes);
                             }};
};

} // namespace

// The library's memories, rich texts and saves decide each request; a save that fails leaves it unanswered.
TEST_F(PhoneEditAnswersTest, EachRequestIsDecidedOnTheLibrary)
{
    struct Case
    {
        const char *name;
        bool inLibrary;
        bool formatted;
        // False makes the fake library's saves fail.
        bool saves;
        bool setsBody;
        std::optional<QString> result; // none: no answer is written
        QString titleAfter;
    };
    // Every row asks for the title "New". In the formatted row the body cannot be replaced, and
    // the title stays "Old" as well: an edit is taken whole or not at all.
    const Case cases[] = {
        {"applied and saved", true, false, true, false, QStringLiteral("applied"), QStringLiteral("New")},
        {"body on formatted text", true, true, true, true, QStringLiteral("conflict"), QStringLiteral("Old")},
        {"the save fails", true, false, false, false, std::nullopt, QStringLiteral("Old")},
        {"no such memory", false, false, true, false, QStringLiteral("missing"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and receipts are files, so without this reset a row would also find those of
        // the rows before it.
        TestEnvironment::resetFolders();
        makePhoneContainer();
        FakeLibrary fresh;
        fresh.setKeychain(keychain);
        fresh.saves = c.saves;
        // No writer is passed here, yet the receipts read below come from disk: the class then
        // writes them by itself.
        PhoneEditAnswers decided(fresh, {});
        const VeskItem item = answersMemory(QStringLiteral("Old"));
        if (c.inLibrary)
            fresh.add(item);
        if (c.formatted)
            fresh.richTextIDs.insert(item.id);
        NolvarisPhoneMemoryEdit edit = answersRequest(item);
        edit.title = QStringLiteral("New");
        if (c.setsBody)
            edit.body = QStringLiteral("Dive");
        dropPhoneRequest(edit);
        LogCapture log;

        EXPECT_EQ(decided.pendingPhoneEdits(), QSet<QUuid>{item.id});
        // The number returned counts applied edits, not answered ones: "conflict" and "missing"
        // are written as answers but add nothing.
        EXPECT_EQ(decided.applyPendingPhoneEdits(), c.result == QLatin1String("applied") ? 1 : 0);
        const std::optional<NolvarisPhoneMemoryEditReceipt> receipt = answerTo(edit.id);
        EXPECT_EQ(receipt ? std::optional<QString>(receipt->result) : std::nullopt, c.result);
        if (c.inLibrary)
            EXPECT_EQ(static_cast<Library &>(fresh).find(item.id)->title, c.titleAfter);
        // The line is expected exactly where no answer is, so a waiting request is explained in
        // the log and a decided one is not.
        EXPECT_EQ(log.contains(QStringLiteral("NOLVARIS: phone edit %1 waits: the library could not be saved")
                                   .arg(uuidText(edit.id))),
                  !c.result);
        // Any answer, even a refusal, ends the request. Only the one whose save failed is still
        // pending and can be tried again.
        EXPECT_EQ(decided.pendingPhoneEdits().isEmpty(), c.result.has_value());
    }
}

// An edit saved whose answer could not be written is answered "applied" later without being saved again,
// unless its memory was forgotten meanwhile: then it is decided afresh on the memory as it is now.
TEST_F(PhoneEditAnswersTest, AnAnswerLostAfterTheSaveIsAppliedLaterUnlessItsMemoryWasForgotten)
{
    struct Case
    {
        const char *name;
        // Runs between the pass that loses its answer and the pass that writes it.
        std::function<void(PhoneEditAnswers &, const QUuid &memoryID)> meanwhile;
        QString result;
    };
    const Case cases[] = {
        {"nothing", [](PhoneEditAnswers &, const QUuid &) {}, QStringLiteral("applied")},
        {"another memory forgotten", [](PhoneEditAnswers &a, const QUuid &) { a.forget({QUuid::createUuid()}); },
         QStringLiteral("applied")},
        {"its memory forgotten", [](PhoneEditAnswers &a, const QUuid &id) { a.forget({id}); },
         QStringLiteral("conflict")},
        {"cleared", [](PhoneEditAnswers &a, const QUuid &) { a.clear(); }, QStringLiteral("conflict")},
    };
    // The rows share one library and one PhoneEditAnswers. Each row ends with its request
    // answered, so the next finds only its own.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VeskItem item = answersMemory(QStringLiteral("Old"));
        library.add(item);
        NolvarisPhoneMemoryEdit edit = answersRequest(item);
        edit.title = QStringLiteral("New");
        dropPhoneRequest(edit);
        library.calls.clear();

        failAnswers = true;
        // The error comes out of the pass after the save: the title is already "New" while no
        // receipt exists.
        EXPECT_THROW(answers.applyPendingPhoneEdits(), FileSystemError);
        failAnswers = false;
        EXPECT_EQ(library.find(item.id)->title, QStringLiteral("New"));
        EXPECT_FALSE(QFileInfo::exists(answerPath(edit.id)));

        c.meanwhile(answers, item.id);
        // The second pass in the GUI thread's two halves: read on the pool, applied here.
        const phone::WaitingEdits waiting = answers.readPhoneEdits().result();
        EXPECT_EQ(waiting.memoryIDs(), QSet<QUuid>{item.id});
        // Zero even where the answer is "applied", because the edit was saved in the first pass
        // and is only answered in this one.
        EXPECT_EQ(answers.applyPhoneEdits(waiting), 0);
        const std::optional<NolvarisPhoneMemoryEditReceipt> receipt = answerTo(edit.id);
        ASSERT_TRUE(receipt);
        // Once the saved edit is no longer remembered, its base title "Old" is compared with the
        // present "New", and the phone's own change reads as a conflict.
        EXPECT_EQ(receipt->result, c.result);
        // One update over both passes shows that the second did not save again.
        EXPECT_EQ(updates(), 1);
        EXPECT_TRUE(answers.pendingPhoneEdits().isEmpty());
    }
}

TEST_F(PhoneEditAnswersTest, WithoutAKeyNothingIsReadAnsweredOrMade)
{
    // SetUp stored a key, so it is taken out again before anything is asked.
    keychain.secret.reset();
    const QString cloud = makePhoneContainer();
    EXPECT_TRUE(answers.pendingPhoneEdits().isEmpty());
    EXPECT_EQ(answers.applyPendingPhoneEdits(), 0);
    const QFuture<phone::WaitingEdits> read = answers.readPhoneEdits();
    // Checked without waiting: lacking a key, the read must hand back a finished future at once.
    ASSERT_TRUE(read.isFinished());
    EXPECT_FALSE(read.result().key);
    // Not even an empty folder may be left in the container.
    EXPECT_TRUE(QDir(cloud).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}
