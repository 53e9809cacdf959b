/*
 * Drops sealed edit requests into the phone's folder and checks how the store decides them.
 * Pending edits are reported as the ids of the memories they concern, while applying returns how
 * many edits changed the library and writes a sealed receipt for each request it decides. The
 * receipt is what ends a request: without one it is looked at again in the next run, so a save
 * that fails loses nothing. Files that cannot be read as a proper request get no receipt and must
 * not hold up the others.
 */
#include "PhoneStoreTest.h"
#include "values/DateCoding.h"
#include "support/QtPrinters.h"
#include "store/PhoneEditAnswers.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class PhoneIntakeTest : public PhoneStoreTest
{
protected:
    // The base fields repeat what the memory holds now and no new value is set, so the request
    // conflicts with nothing until a test changes it. The time is in seconds since the reference
    // date, and each call makes a new request id.
    NolvarisPhoneMemoryEdit request(const VeskItem &memory, double createdAt = 700000000)
    {
        NolvarisPhoneMemoryEdit edit;
        edit.id = QUuid::createUuid();
        edit.memoryID = memory.id;
        edit.createdAt = DateCoding::fromSecondsSinceReferenceDate(createdAt);
        edit.baseTitle = memory.title;
        edit.baseDetails = memory.note;
        edit.baseBody = memory.text.value_or(QString());
        return edit;
    }

    // Receipts lie in the same folder as the requests, under a name made from the request's id.
    QString answerPath(const QUuid &id) const
    {
        return phoneEditsPath() + QLatin1Char('/') + NolvarisPhoneMemoryEditReceipt::fileName(id);
    }

    // The answer written for the request, opened with the paired key.
    std::optional<NolvarisPhoneMemoryEditReceipt> answer(const QUuid &id) const
    {
        // Gives nothing when there is no receipt or when it does not open with the paired key, so
        // tests can use it to ask whether an answer exists.
        const std::optional<QByteArray> json = openPhoneFile(answerPath(id), phoneTestKey());
        if (!json)
            return std::nullopt;
        return NolvarisPhoneMemoryEditReceipt::fromJson(QJsonDocument::fromJson(*json).object());
    }

    const VeskItem &current(const QUuid &id) const
    {
        for (const VeskItem &item : store->items())
            if (item.id == id)
                return item;
        // There is no item to refer to, so the test ends here instead of going on with a wrong
        // one.
        throw std::runtime_error("memory gone");
    }

    // Pass nullopt for a memory without any text; leaving the argument out gives "Swim". The
    // searchable text starts as the title, so a test can see whether an edit replaces it.
    VeskItem memory(const QString &title, VeskKind kind = VeskKind::text, std::optional<QString> text = QStringLiteral("Swim"))
    {
        VeskItem item = makeItem(title, utc(2026, 3, 1, 9, 0), kind);
        item.text = text;
        item.note = QStringLiteral("note");
        item.searchableText = title;
        return item;
    }

};

// This text and the next both come with the result "conflict", so only the explanation tells a
// changed base from formatted text.
const QString changedOnMacText = QStringLiteral("This memory changed on the Mac. Your phone edit was preserved, not overwritten.");
const QString formattedText = QStringLiteral("This memory contains formatted text. Edit its body on the Mac.");
const QString missingText = QStringLiteral("The memory no longer exists on the Mac. Your phone edit was preserved.");

} // namespace

TEST_F(PhoneIntakeTest, WithoutAKeyNothingIsPendingAppliedOrCreated)
{
    // A key cut to 31 bytes has to count as no key at all.
    keychain.secret = phoneKeyBytes().left(31);
    // The container is made anew so that it has no Documents folder, and the last check can show
    // that none was created.
    QDir(TestEnvironment::dataHome() + QStringLiteral("/NolvarisCloud")).removeRecursively();
    makePhoneContainer();
    VeskStore &s = openPhoneStore({memory(QStringLiteral("Lake"))});
    EXPECT_TRUE(s.phoneEdits().pendingPhoneEdits().isEmpty());
    EXPECT_EQ(s.phoneEdits().applyPendingPhoneEdits(), 0);
    EXPECT_FALSE(QFileInfo::exists(TestEnvironment::dataHome() + QStringLiteral("/NolvarisCloud/Documents")));
}

TEST_F(PhoneIntakeTest, WithoutAContainerBothThrowTheUnavailableError)
{
    QDir(TestEnvironment::dataHome() + QStringLiteral("/NolvarisCloud")).removeRecursively();
    VeskStore &s = openPhoneStore({});
    // A missing container is an error and not an empty result, unlike a missing key, which quietly
    // leaves nothing to do.
    EXPECT_THROW(s.phoneEdits().pendingPhoneEdits(), phone::ExchangeError);
    EXPECT_THROW(s.phoneEdits().applyPendingPhoneEdits(), phone::ExchangeError);
}

TEST_F(PhoneIntakeTest, RulesDecideEachRequest)
{
    struct Case
    {
        const char *name;
        VeskKind kind;
        std::optional<QString> text;
        bool protectedMemory;
        bool formatted;
        std::function<void(NolvarisPhoneMemoryEdit &)> change;
        QString result;
        QString explanation;
        // title, note, text, searchableText afterwards
        QStringList after;
    };
    const auto title = [](NolvarisPhoneMemoryEdit &e) { e.title = QStringLiteral("New"); };
    // Only the fields an edit sets are compared with their base, so a stale base title does no
    // harm to an edit of the note. The base is checked before the formatting: when both stand in
    // the way, the answer is that the memory changed. Formatted text blocks the body but not the
    // title. A new body replaces the searchable text for the text kind alone, and a new title
    // never does here. A protected memory gets the same answer as one that is gone.
    const Case cases[] = {
        {"title applied", VeskKind::text, QStringLiteral("Swim"), false, false, title, "applied", "Changes saved on Mac",
         {"New", "note", "Swim", "Old"}},
        {"no field set", VeskKind::text, QStringLiteral("Swim"), false, false, [](auto &) {}, "applied",
         "Changes saved on Mac", {"Old", "note", "Swim", "Old"}},
        {"body on text", VeskKind::text, QStringLiteral("Swim"), false, false,
         [](auto &e) { e.body = QStringLiteral("Dive"); }, "applied", "Changes saved on Mac",
         {"Old", "note", "Dive", "Dive"}},
        {"body on link", VeskKind::url, QStringLiteral("Swim"), false, false,
         [](auto &e) { e.body = QStringLiteral("Dive"); }, "applied", "Changes saved on Mac",
         {"Old", "note", "Dive", "Old"}},
        {"no text, empty base body", VeskKind::file, std::nullopt, false, false,
         [](auto &e) { e.baseBody.clear(); e.body = QStringLiteral("Dive"); }, "applied", "Changes saved on Mac",
         {"Old", "note", "Dive", "Old"}},
        {"protected", VeskKind::text, QStringLiteral("Swim"), true, false, title, "missing", missingText, {}},
        {"title changed on the Mac by a trailing space", VeskKind::text, QStringLiteral("Swim"), false, false,
         [](auto &e) { e.baseTitle += QLatin1Char(' '); e.title = QStringLiteral("New"); }, "conflict", changedOnMacText, {}},
        {"base title differs but only the note is set", VeskKind::text, QStringLiteral("Swim"), false, false,
         [](auto &e) { e.baseTitle += QLatin1Char(' '); e.details = QStringLiteral("fresh"); }, "applied",
         "Changes saved on Mac", {"Old", "fresh", "Swim", "Old"}},
        {"body on formatted text", VeskKind::text, QStringLiteral("Swim"), false, true,
         [](auto &e) { e.body = QStringLiteral("Dive"); }, "conflict", formattedText, {}},
        {"formatted text and title changed on the Mac", VeskKind::text, QStringLiteral("Swim"), false, true,
         [](auto &e) { e.baseTitle = QStringLiteral("Older"); e.title = QStringLiteral("New"); e.body = QStringLiteral("Dive"); },
         "conflict", changedOnMacText, {}},
        {"title on formatted text", VeskKind::text, QStringLiteral("Swim"), false, true, title, "applied",
         "Changes saved on Mac", {"New", "note", "Swim", "Old"}},
        {"body changed on the Mac", VeskKind::text, QStringLiteral("Swim"), false, false,
         [](auto &e) { e.baseBody = QStringLiteral("swim"); e.body = QStringLiteral("Dive"); }, "conflict", changedOnMacText, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with empty folders, so a request or receipt from the row before cannot
        // influence it.
        TestEnvironment::resetFolders();
        makePhoneContainer();
        VeskItem item = memory(QStringLiteral("Old"), c.kind, c.text);
        // The marker in the searchable text is what makes a memory protected.
        if (c.protectedMemory)
            item.searchableText = QStringLiteral("card __vesk_secure__ kept");
        VeskStore &s = openPhoneStore({item});
        // Formatting is added through the open store, after the memory has been loaded as plain
        // text.
        if (c.formatted)
            s.updateRichText(QByteArray("{\\rtf1 Swim}"), item.id);
        // Built from the unchanged item, so the bases match and only what the row alters decides
        // the result.
        NolvarisPhoneMemoryEdit edit = request(item);
        c.change(edit);
        dropPhoneRequest(edit);

        // Must be asked before applying, since the receipt written then takes the memory out of
        // the pending set. Requests that will be refused are pending too.
        EXPECT_EQ(s.phoneEdits().pendingPhoneEdits(), QSet<QUuid>{item.id});
        // Refused requests are answered but not counted.
        EXPECT_EQ(s.phoneEdits().applyPendingPhoneEdits(), c.result == QLatin1String("applied") ? 1 : 0);
        const auto receipt = answer(edit.id);
        ASSERT_TRUE(receipt);
        EXPECT_EQ(receipt->requestID, edit.id);
        EXPECT_EQ(receipt->result, c.result);
        EXPECT_EQ(receipt->explanation, c.explanation);
        const VeskItem &after = current(item.id);
        // The same order as the expected list: title, note, text, searchable text.
        const QStringList seen{after.title, after.note, after.text.value_or(QString()), after.searchableText};
        if (!c.after.isEmpty()) {
            EXPECT_EQ(seen, c.after);
            // Read from the database, so an edit that changed only the items in memory would fail
            // here.
            EXPECT_EQ(rows(QStringLiteral("SELECT title, note FROM vesks")),
                      QStringList{after.title + QStringLiteral("|") + after.note});
        } else {
            // An empty list in the table means refused, and then the whole item has to be equal,
            // not just the four texts.
            EXPECT_EQ(after, item);
        }
        EXPECT_TRUE(s.phoneEdits().pendingPhoneEdits().isEmpty());
        // A second run finds the receipt and does not decide the request again.
        EXPECT_EQ(s.phoneEdits().applyPendingPhoneEdits(), 0);
        // Closes the store before the next round resets the folders beneath it.
        store.reset();
    }
}

TEST_F(PhoneIntakeTest, BaseValuesCompareUnderCanonicalEquivalenceOnly)
{
    // The title is stored with one code point for the accented letter, while the first request
    // sends a plain e and a combining accent. Both are the same text under canonical equivalence.
    VeskItem item = memory(QStringLiteral("Caf\u00e9"));
    VeskStore &s = openPhoneStore({item});
    NolvarisPhoneMemoryEdit decomposed = request(item);
    decomposed.baseTitle = QStringLiteral("Cafe\u0301");
    decomposed.title = QStringLiteral("Bistro");
    // A second later, so it is decided after the title has become "Bistro". That is no obstacle
    // because it sets only the note; its conflict comes from "Note" against "note", since letter
    // case counts.
    NolvarisPhoneMemoryEdit lowerCase = request(item, 700000001);
    lowerCase.baseDetails = QStringLiteral("Note");
    lowerCase.details = QStringLiteral("changed");
    dropPhoneRequest(decomposed);
    dropPhoneRequest(lowerCase);
    EXPECT_EQ(s.phoneEdits().applyPendingPhoneEdits(), 1);
    EXPECT_EQ(current(item.id).title, QStringLiteral("Bistro"));
    EXPECT_EQ(answer(lowerCase.id)->explanation, changedOnMacText);
}

TEST_F(PhoneIntakeTest, MissingMemoryIsPendingUntilAnsweredMissing)
{
    VeskStore &s = openPhoneStore({});
    // Made but never put into the store.
    VeskItem gone = memory(QStringLiteral("Gone"));
    const NolvarisPhoneMemoryEdit first = request(gone);
    const NolvarisPhoneMemoryEdit second = request(gone, 700000001);
    dropPhoneRequest(first);
    dropPhoneRequest(second);
    // Two requests for one memory give a single entry, because the set holds memory ids.
    EXPECT_EQ(s.phoneEdits().pendingPhoneEdits(), QSet<QUuid>{gone.id});
    EXPECT_EQ(s.phoneEdits().applyPendingPhoneEdits(), 0);
    EXPECT_EQ(answer(first.id)->result, QStringLiteral("missing"));
    // Each request gets its own receipt, even though both concern the same memory.
    EXPECT_EQ(answer(second.id)->explanation, missingText);
    EXPECT_TRUE(s.phoneEdits().pendingPhoneEdits().isEmpty());
}

// Mended: edits of one title from the same base used to be decided in directory order; the oldest wins.
TEST_F(PhoneIntakeTest, OldestRequestWinsWhateverTheListingOrder)
{
    const VeskItem item = memory(QStringLiteral("Old"));
    VeskStore &s = openPhoneStore({item});
    QVector<NolvarisPhoneMemoryEdit> edits;
    for (int i = 0; i < 8; ++i) {
        // Multiplying by 5 modulo 8 visits each value from 0 to 7 once, so the times are distinct
        // and follow neither the order of writing nor the numbers in the titles. For i = 0, 1, 2
        // the values are 3, 0 and 5, which makes "Edit 1" the oldest.
        NolvarisPhoneMemoryEdit edit = request(item, 700000000 + 10 * ((i * 5 + 3) % 8));
        edit.title = QStringLiteral("Edit %1").arg(i);
        dropPhoneRequest(edit);
        edits.append(edit);
    }
    const auto oldest = std::min_element(edits.cbegin(), edits.cend(), [](const auto &a, const auto &b) {
        return a.createdAt < b.createdAt;
    });
    // The first edit changes the title, after which the base "Old" of the other seven no longer
    // matches, so they become conflicts.
    EXPECT_EQ(s.phoneEdits().applyPendingPhoneEdits(), 1);
    EXPECT_EQ(current(item.id).title, *oldest->title);
    for (const NolvarisPhoneMemoryEdit &edit : std::as_const(edits))
        EXPECT_EQ(answer(edit.id)->result, edit.id == oldest->id ? QStringLiteral("applied") : QStringLiteral("conflict"));
}

TEST_F(PhoneIntakeTest, SameTimeOrdersById)
{
    const VeskItem item = memory(QStringLiteral("Old"));
    VeskStore &s = openPhoneStore({item});
    NolvarisPhoneMemoryEdit a = request(item);
    NolvarisPhoneMemoryEdit b = request(item);
    // Fixed ids, because the random ones from request() would make the winner of a tie a matter of
    // chance.
    a.id = QUuid::fromString(QStringLiteral("0A000000-0000-4000-8000-000000000000"));
    b.id = QUuid::fromString(QStringLiteral("0B000000-0000-4000-8000-000000000000"));
    a.title = QStringLiteral("A");
    b.title = QStringLiteral("B");
    // The later id is written first, so the order of writing would favour the wrong request.
    dropPhoneRequest(b);
    dropPhoneRequest(a);
    EXPECT_EQ(s.phoneEdits().applyPendingPhoneEdits(), 1);
    EXPECT_EQ(current(item.id).title, QStringLiteral("A"));
}

TEST_F(PhoneIntakeTest, AnsweredOrMisnamedRequestsAreLeftAlone)
{
    const VeskItem item = memory(QStringLiteral("Old"));
    VeskStore &s = openPhoneStore({item});
    NolvarisPhoneMemoryEdit answered = request(item);
    answered.title = QStringLiteral("Again");
    dropPhoneRequest(answered);
    // This text is no sealed receipt, yet it counts: a file under the receipt's name is enough to
    // make the request answered, and it must not be overwritten.
    writeTestFile(answerPath(answered.id), "an earlier answer");
    NolvarisPhoneMemoryEdit lower = request(item);
    lower.title = QStringLiteral("Lower");
    // The content is valid, but a file name in small letters is not taken as a request.
    dropPhoneRequest(lower, NolvarisPhoneMemoryEdit::fileName(lower.id).toLower());
    NolvarisPhoneMemoryEdit misnamed = request(item);
    misnamed.title = QStringLiteral("Misnamed");
    // The name carries another id than the request sealed inside. The two must agree, and neither
    // id may get a receipt.
    dropPhoneRequest(misnamed, NolvarisPhoneMemoryEdit::fileName(QUuid::createUuid()));

    const QStringList before = QDir(phoneEditsPath()).entryList(QDir::Files);
    EXPECT_TRUE(s.phoneEdits().pendingPhoneEdits().isEmpty());
    EXPECT_EQ(s.phoneEdits().applyPendingPhoneEdits(), 0);
    EXPECT_EQ(current(item.id).title, QStringLiteral("Old"));
    EXPECT_EQ(readTestFile(answerPath(answered.id)), QByteArray("an earlier answer"));
    // The same listing before and after proves that no receipt was added and no request removed.
    EXPECT_EQ(QDir(phoneEditsPath()).entryList(QDir::Files), before);
}

// Mended: an edit whose save failed used to be answered "applied" and was lost at quit.
TEST_F(PhoneIntakeTest, FailedSaveLeavesTheRequestWaitingAndTheMemoryAsItWas)
{
    const VeskItem item = memory(QStringLiteral("Old"));
    VeskStore &s = openPhoneStore({item});
    NolvarisPhoneMemoryEdit edit = request(item);
    edit.title = QStringLiteral("New");
    dropPhoneRequest(edit);
    breakWrites();
    EXPECT_EQ(s.phoneEdits().applyPendingPhoneEdits(), 0);
    // The new title must not linger in memory when it could not be saved, or the next run would
    // find a changed base and answer with a conflict.
    EXPECT_EQ(current(item.id), item);
    // Without a receipt the request stays pending, which is what makes the later attempt possible.
    EXPECT_FALSE(QFileInfo::exists(answerPath(edit.id)));
    EXPECT_TRUE(log.contains(QStringLiteral("NOLVARIS: phone edit %1 waits: the library could not be saved").arg(uuidText(edit.id))));
    EXPECT_EQ(s.phoneEdits().pendingPhoneEdits(), QSet<QUuid>{item.id});

    // The phone sends nothing new; the same request file is decided again once writes work.
    rawExecute(static_cast<Library &>(s).database()->handle(), QStringLiteral("PRAGMA query_only = OFF;"));
    EXPECT_EQ(s.phoneEdits().applyPendingPhoneEdits(), 1);
    EXPECT_EQ(answer(edit.id)->result, QStringLiteral("applied"));
    EXPECT_EQ(rows(QStringLiteral("SELECT title FROM vesks")), QStringList{QStringLiteral("New")});
}

// Mended: a saved edit whose answer could not be written used to be answered as a conflict later.
TEST_F(PhoneIntakeTest, SavedEditWhoseAnswerWasLostIsAnsweredAppliedLater)
{
    const VeskItem item = memory(QStringLiteral("Old"));
    VeskStore &s = openPhoneStore({item});
    NolvarisPhoneMemoryEdit edit = request(item);
    edit.title = QStringLiteral("New");
    dropPhoneRequest(edit);
    // Only writing the receipt fails. The library itself can be saved, so the edit is stored
    // before the error is thrown.
    failAnswers = true;
    EXPECT_THROW(s.phoneEdits().applyPendingPhoneEdits(), FileSystemError);
    failAnswers = false;
    EXPECT_EQ(current(item.id).title, QStringLiteral("New"));
    EXPECT_FALSE(QFileInfo::exists(answerPath(edit.id)));

    // Nothing is applied this time, hence zero, but the receipt is made up for. The title is now
    // "New" while the request's base is "Old", so comparing bases alone would call it a conflict;
    // that the edit was already saved has to be known from elsewhere.
    EXPECT_EQ(s.phoneEdits().applyPendingPhoneEdits(), 0);
    const auto receipt = answer(edit.id);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->result, QStringLiteral("applied"));
    EXPECT_EQ(receipt->explanation, QStringLiteral("Changes saved on Mac"));
}

TEST_F(PhoneIntakeTest, HostileFilesAreNeverAnsweredAndNothingHangs)
{
    const VeskItem item = memory(QStringLiteral("Old"));
    VeskStore &s = openPhoneStore({item});
    // The folder must exist first, because the link and the pipe are created in it directly.
    QDir().mkpath(phoneEditsPath());

    // A valid sealed request kept outside, reached through a link under a request's name.
    NolvarisPhoneMemoryEdit linked = request(item);
    linked.title = QStringLiteral("Linked body secret");
    const QString privateFile = TestEnvironment::tempDir() + QStringLiteral("/private.enc");
    // Sealed with the right key and naming an existing memory, so the link is the only reason left
    // for passing it over.
    writeTestFile(privateFile, phone::seal(phoneJson(linked.toJson()), phoneTestKey()));
    QFile::link(privateFile, phoneEditsPath() + QLatin1Char('/') + NolvarisPhoneMemoryEdit::fileName(linked.id));

    const QUuid fifoID = QUuid::createUuid();
    // Opening a pipe for reading blocks until someone writes to it. An intake that opened this one
    // in the ordinary way would never return.
    ASSERT_EQ(::mkfifo(QFile::encodeName(phoneEditsPath() + QLatin1Char('/') + NolvarisPhoneMemoryEdit::fileName(fifoID)).constData(), 0600), 0);

    NolvarisPhoneMemoryEdit truncated = request(item);
    truncated.title = QStringLiteral("Truncated");
    dropPhoneRequest(truncated);
    const QString truncatedPath = phoneEditsPath() + QLatin1Char('/') + NolvarisPhoneMemoryEdit::fileName(truncated.id);
    // Cut off within the sealed data, so it can no longer be opened even with the right key.
    writeTestFile(truncatedPath, readTestFile(truncatedPath).left(40));

    NolvarisPhoneMemoryEdit otherKey = request(item);
    otherKey.title = QStringLiteral("Other key");
    // Well formed, but sealed with a key other than the paired one.
    dropPhoneRequest(otherKey, {}, 9);

    NolvarisPhoneMemoryEdit folderNamed = request(item);
    // A folder under a proper request name, which has no content to read.
    QDir().mkpath(phoneEditsPath() + QLatin1Char('/') + NolvarisPhoneMemoryEdit::fileName(folderNamed.id));

    EXPECT_TRUE(s.phoneEdits().pendingPhoneEdits().isEmpty());
    EXPECT_EQ(s.phoneEdits().applyPendingPhoneEdits(), 0);
    EXPECT_EQ(current(item.id), item);
    // A receipt for any of these would end a request that was never read.
    for (const QUuid &id : {linked.id, fifoID, truncated.id, otherKey.id, folderNamed.id})
        EXPECT_FALSE(QFileInfo::exists(answerPath(id)));

    const QByteArray key = phoneKeyBytes();
    // The log may say that files were passed over, but must not show the key, either raw or as hex
    // digits, nor the title of the linked request, which holds the word searched for last.
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.toLatin1().contains(key)) << qPrintable(line);
        EXPECT_FALSE(line.contains(QLatin1String(key.toHex()), Qt::CaseInsensitive)) << qPrintable(line);
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << qPrintable(line);
    }
}

TEST_F(PhoneIntakeTest, AnOversizedRequestIsPassedOverOnceAndTheOthersAreDecided)
{
    const VeskItem item = memory(QStringLiteral("Old"));
    VeskStore &s = openPhoneStore({item});
    const QUuid hugeID = QUuid::createUuid();
    const QString huge = phoneEditsPath() + QLatin1Char('/') + NolvarisPhoneMemoryEdit::fileName(hugeID);
    // The file has to exist before it can be resized, and writing it also prepares the folder.
    writeTestFile(huge, "");
    // 100 << 30 is 107374182400 bytes, the number looked for in the log below. The shift is done
    // in qint64 because the result does not fit in an int.
    ASSERT_TRUE(QFile::resize(huge, qint64(100) << 30)); // sparse: nothing of it is on the disk
    NolvarisPhoneMemoryEdit edit = request(item);
    edit.title = QStringLiteral("New");
    dropPhoneRequest(edit);

    // The oversized request is not pending; the set comes from the ordinary one alone.
    EXPECT_EQ(s.phoneEdits().pendingPhoneEdits(), QSet<QUuid>{item.id});
    EXPECT_EQ(s.phoneEdits().applyPendingPhoneEdits(), 1);
    EXPECT_EQ(current(item.id).title, QStringLiteral("New"));
    ASSERT_TRUE(answer(edit.id));
    EXPECT_FALSE(QFileInfo::exists(answerPath(hugeID)));
    // Two passes have met the file by now, one listing and one applying, but it is reported a
    // single time.
    EXPECT_EQ(log.lines().filter(QStringLiteral("107374182400 bytes, more than a phone edit request may hold")).size(), 1)
        << qPrintable(log.lines().join(QLatin1Char('\n')));
}
