/*
 * Checks how note text is reduced to a normal form and split into terms, and when a query counts
 * as already known among stored notes. The early tests pin the helpers alone: normal form, term
 * set and aligned ratio. The later ones feed whole notes to familiarItem and check which id, if
 * any, comes back. The last test runs the same queries with and without a search index, so the
 * list of notes and the index must receive the same changes in step.
 */
#include "capture/FamiliarText.h"
#include "search/VeskSearchIndex.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Each call gets a fresh id, so two notes with the same text can still be told apart by the
// result. Searchable text follows the text unless given, which lets a test plant a marker there
// while the text itself stays a perfect match.
VeskItem note(const QString &text, VeskKind kind = VeskKind::text, const QString &searchable = QString())
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.kind = kind;
    item.title = text.left(20);
    item.text = text;
    item.searchableText = searchable.isEmpty() ? text : searchable;
    return item;
}

// Ten distinct six-letter words.
const QStringList words{"alpine", "breeze", "candle", "dragon", "ember", "forest", "garden", "harbor", "island", "jungle",
                        "kettle", "lantern", "meadow", "nectar"};

QString joined(const QStringList &list)
{
    return list.join(QLatin1Char(' '));
}

} // namespace

TEST(FamiliarText, NormalForm)
{
    // Accents and fullwidth letters fold to plain lowercase, the link vanishes whole, and runs of
    // spaces or punctuation become one space. The # stays in front of its word, but the underscore
    // splits, so #Tag_2 gives "#tag 2".
    EXPECT_EQ(FamiliarText::normalForm("  Café RÉSUMÉ, naïve!  see https://x.example/a?b=1 "
                                       "\uFF21\uFF22\uFF23 #Tag_2 "),
              "cafe resume naive see abc #tag 2");
}

// Accents, compatibility forms and marks fold the same wherever they stand in a long text of plain ASCII.
TEST(FamiliarText, NormalFormOfMixedText)
{
    // Some results are easy to misjudge: ß acts as a separator and does not become ss, Hangul,
    // kana and emoji leave only a gap, and a no-break space ends a link, so the b after it
    // survives.
    const struct
    {
        QString text;
        QString normal;
    } cases[] = {
        {QStringLiteral("CAF\u00C9 caf\u00E9 cafe\u0301"), "cafe cafe cafe"},
        {QStringLiteral("\u0301abc e\u0323\u0301x e\u20DDx"), "abc ex ex"},
        {QStringLiteral("\uFF21\u0301\uFF22 \uFB01le \u00BD x\u00B2 \u216B \u2460\u2461 \u0149"),
         "ab file 1 2 x2 xii 12 n"},
        {QStringLiteral("Stra\u00DFe \u0130stanbul a<\u0338b"), "stra e istanbul a b"},
        {QStringLiteral("\uD55C\uAD6D ok \uFF8A\uFF9F ok \U0001F44D\U0001F3FDok"), "ok ok ok"},
        {QStringLiteral("see https://x.example/a\u00A0b tail https://caf\u00E9.example/x y"), "see b tail y"},
    };
    // The 39 characters repeated 200 times put 7800 characters of ASCII on either side of each
    // case, so a result that depended on position or on the surrounding text would show.
    const QString plain = QStringLiteral("Plain words, line 12 of the long list.\n").repeated(200);
    const QString plainNormal = FamiliarText::normalForm(plain);
    for (const auto &c : cases) {
        EXPECT_EQ(FamiliarText::normalForm(c.text), c.normal) << c.text.toStdString();
        EXPECT_EQ(FamiliarText::normalForm(plain + c.text + u' ' + plain),
                  plainNormal + u' ' + c.normal + u' ' + plainNormal)
            << c.text.toStdString();
    }
}

TEST(FamiliarText, Terms)
{
    // The words the, was, an and ox give no term, a repeated word counts once, and #tag stays
    // distinct from tag.
    const QSet<QString> terms = FamiliarText::familiarTerms("the was an ox #tag tag 2024 a1b word word");
    EXPECT_EQ(terms, (QSet<QString>{"#tag", "tag", "2024", "a1b", "word"}));
}

TEST(FamiliarText, AlignedCharacterRatio)
{
    EXPECT_DOUBLE_EQ(FamiliarText::alignedCharacterRatio("abcd", "abxd"), 0.75);
    // Characters are compared position by position: b, c and d agree, and 3 / 4 uses the shorter
    // length; dividing by 6 would give 0.5.
    EXPECT_DOUBLE_EQ(FamiliarText::alignedCharacterRatio("xbcd", "abcdef"), 0.75) << "counts past a difference";
    EXPECT_DOUBLE_EQ(FamiliarText::alignedCharacterRatio("", "abc"), 0.0);
    // The input is deliberately not normalised: the combining mark shifts x out of line, so only e
    // agrees, 1 of 2.
    EXPECT_DOUBLE_EQ(FamiliarText::alignedCharacterRatio(QStringLiteral("e\u0301x"), QStringLiteral("ex")), 0.5);
}

TEST(FamiliarText, Thresholds)
{
    const QStringList ten = words.mid(0, 10);
    QStringList nineShared = words.mid(0, 9);
    nineShared << "kettle";
    QStringList nineSharedShuffled = nineShared;
    std::reverse(nineSharedShuffled.begin(), nineSharedShuffled.end());
    QStringList eightShared = words.mid(0, 8);
    // Eight shared terms out of 12 distinct ones give J = 8/12 and O = 0.8.
    eightShared << "kettle" << "lantern";
    QStringList thirteen = words.mid(0, 13);
    // All 12 terms lie within the 13, so J = 12/13, about 0.92, and O = 1. Reversing them shows
    // that this match does not depend on word order.
    QStringList twelveInside = words.mid(0, 12);
    std::reverse(twelveInside.begin(), twelveInside.end());
    // 8 words of five letters: 47 characters with 7 spaces; one more letter gives 48.
    const QString forty7 = "apple brave cider daisy eagle flame grape honey";
    const QString forty8 = "apple brave cider daisy eagle flame grape honeys";
    const QString sixTerms = "alpine breeze candle dragon ember forest alpine breeze candle dragon the was it an of";

    struct Case {
        const char *name;
        QString query;
        QString candidate;
        bool familiar;
    };
    const Case cases[] = {
        {"47 characters never familiar", forty7, forty7, false},
        {"48 characters, equal normal forms", forty8, forty8, true},
        {"6 distinct terms never familiar", sixTerms, sixTerms, false},
        {"9 of 10 shared, same order", joined(ten), joined(nineShared), true},
        {"9 of 10 shared, shuffled start", joined(ten), joined(nineSharedShuffled), false},
        {"8 of 10 shared never familiar", joined(ten), joined(eightShared), false},
        {"12 terms inside 13, second rule", joined(thirteen), joined(twelveInside), true},
        {"case, accents, punctuation and links", "Alpine, BREEZE: cándle... dragon! ember forest https://e.x/y garden harbor",
         "alpine breeze candle dragon ember forest garden harbor", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VeskItem candidate = note(c.candidate);
        const auto found = FamiliarText::familiarItem(c.query, {candidate});
        EXPECT_EQ(found.has_value(), c.familiar);
        // EXPECT_EQ does not stop the test, so the result must be checked before it is
        // dereferenced.
        if (found)
            EXPECT_EQ(found->id, candidate.id);
    }

    // The 9-of-10 rule turns on the aligned ratio: J = 9/11, O = 0.9 need R >= ~0.6394.
    const QString q = FamiliarText::normalForm(joined(ten));
    // Only the last word differs. The first 62 characters agree, and jungle and kettle share their
    // final "le", so the ratio is 64 / 68, about 0.94.
    EXPECT_GT(FamiliarText::alignedCharacterRatio(q, FamiliarText::normalForm(joined(nineShared))), 0.64);
    EXPECT_LT(FamiliarText::alignedCharacterRatio(q, FamiliarText::normalForm(joined(nineSharedShuffled))), 0.6394);
}

TEST(FamiliarText, WhichMemoriesCount)
{
    // Ten terms and 68 characters clear both minimums, so an eligible note with this text would
    // match. Each note below must therefore be turned down for its missing or blank text, its
    // marker or its kind.
    const QString text = joined(words.mid(0, 10));
    VeskItem noText = note(text);
    noText.text.reset();
    VeskItem blank = note(text);
    blank.text = "   \n ";
    const VeskItem secure = note(text, VeskKind::text, "x __vesk_secure__ y");
    const VeskItem card = note(text, VeskKind::text, "__vesk_secure_credit_card__");
    QVector<VeskItem> library{noText, blank, secure, card};
    for (VeskKind kind : {VeskKind::url, VeskKind::image, VeskKind::file, VeskKind::activity})
        library << note(text, kind);
    EXPECT_FALSE(FamiliarText::familiarItem(text, library));
    EXPECT_FALSE(FamiliarText::familiarItem(text, {}));
    EXPECT_FALSE(FamiliarText::familiarItem(text, {note("short note"), note("another short one")}));
}

TEST(FamiliarText, BestCandidateAndEqualFormsWin)
{
    const QString text = joined(words.mid(0, 10));
    QStringList near = words.mid(0, 9);
    near << "kettle";
    // Both notes have identical text and so tie; list order decides, with the newer one first.
    const VeskItem newer = note(joined(near));
    const VeskItem older = note(joined(near));
    EXPECT_EQ(FamiliarText::familiarItem(text, {newer, older})->id, newer.id) << "equal scores keep the newer";

    const VeskItem equalForm = note(text.toUpper() + "!!");
    EXPECT_EQ(FamiliarText::familiarItem(text, {newer, equalForm})->id, equalForm.id)
        << "an equal normal form wins over an earlier accepted memory";
}

// The index only narrows the notes to score: its answer is the full scan's, also after edits and removals.
TEST(FamiliarText, IndexedCheckGivesTheFullScansAnswer)
{
    // The fixed seed repeats the same notes, queries and edits on every run, so a failure can be
    // reproduced.
    QRandomGenerator random(11);
    const auto sentence = [&](int count) {
        QStringList chosen;
        for (int i = 0; i < count; ++i)
            chosen << words.at(int(random.bounded(int(words.size()))));
        return joined(chosen);
    };
    QVector<VeskItem> items;
    for (int i = 0; i < 300; ++i) {
        // Shapes 0 to 3 vary the note, about one in ten each; 4 to 9 leave it plain. Drawing from
        // only 14 words makes near matches common.
        const int shape = int(random.bounded(10));
        VeskItem item = note(sentence(6 + int(random.bounded(10))));
        if (shape == 0)
            item.text = "Café " + *item.text + " https://example.org/" + words.at(i % 10);
        else if (shape == 1)
            item.kind = VeskKind::file;
        else if (shape == 2)
            item.searchableText = "__vesk_secure__";
        else if (shape == 3)
            item.text = "  " + item.text->toUpper() + "!! ";
        items << item;
    }
    VeskSearchIndex index;
    index.rebuild(items, {}, {});
    const auto compare = [&](const QString &label) {
        for (int q = 0; q < 60; ++q) {
            // Every third query copies a stored note's text, 20 of the 60, so that matches occur
            // as well as misses.
            const QString query = q % 3 == 0 ? *items.at(int(random.bounded(int(items.size())))).text
                                             : sentence(8 + int(random.bounded(8)));
            const auto scanned = FamiliarText::familiarItem(query, items);
            const auto indexed = FamiliarText::familiarItem(query, items, index);
            // A failed ASSERT leaves only this lambda, which must return void for it; the edits
            // after the call still run.
            ASSERT_EQ(scanned.has_value(), indexed.has_value()) << label.toStdString() << ": " << query.toStdString();
            if (scanned)
                EXPECT_EQ(scanned->id, indexed->id) << label.toStdString() << ": " << query.toStdString();
        }
    };
    compare("built");
    for (int i = 0; i < 40; ++i) {
        // The reference changes the note inside the list, and the upsert passes that same note to
        // the index. Skipping either would make the two answers differ for the wrong reason.
        VeskItem &edited = items[int(random.bounded(int(items.size())))];
        edited.text = sentence(7 + int(random.bounded(8)));
        index.upsert(edited, {}, {});
    }
    for (int i = 0; i < 20; ++i) {
        const qsizetype at = qsizetype(random.bounded(int(items.size())));
        // The id is read from the list, so the index removal has to come before the note is
        // erased.
        index.remove(items.at(at).id);
        items.remove(at);
    }
    compare("edited");
}
