#include "capture/FamiliarText.h"

#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(FamiliarText::normalForm("  Café RÉSUMÉ, naïve!  see https://x.example/a?b=1 "
                                       "\uFF21\uFF22\uFF23 #Tag_2 "),
              "cafe resume naive see abc #tag 2");
}

TEST(FamiliarText, Terms)
{
    const QSet<QString> terms = FamiliarText::familiarTerms("the was an ox #tag tag 2024 a1b word word");
    EXPECT_EQ(terms, (QSet<QString>{"#tag", "tag", "2024", "a1b", "word"}));
}

TEST(FamiliarText, AlignedCharacterRatio)
{
    EXPECT_DOUBLE_EQ(FamiliarText::alignedCharacterRatio("abcd", "abxd"), 0.75);
    EXPECT_DOUBLE_EQ(FamiliarText::alignedCharacterRatio("xbcd", "abcdef"), 0.75) << "counts past a difference";
    EXPECT_DOUBLE_EQ(FamiliarText::alignedCharacterRatio("", "abc"), 0.0);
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
    eightShared << "kettle" << "lantern";
    QStringList thirteen = words.mid(0, 13);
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
        if (found)
            EXPECT_EQ(found->id, candidate.id);
    }

    // The 9-of-10 rule turns on the aligned ratio: J = 9/11, O = 0.9 need R >= ~0.6394.
    const QString q = FamiliarText::normalForm(joined(ten));
    EXPECT_GT(FamiliarText::alignedCharacterRatio(q, FamiliarText::normalForm(joined(nineShared))), 0.64);
    EXPECT_LT(FamiliarText::alignedCharacterRatio(q, FamiliarText::normalForm(joined(nineSharedShuffled))), 0.6394);
}

TEST(FamiliarText, WhichMemoriesCount)
{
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
    const VeskItem newer = note(joined(near));
    const VeskItem older = note(joined(near));
    EXPECT_EQ(FamiliarText::familiarItem(text, {newer, older})->id, newer.id) << "equal scores keep the newer";

    const VeskItem equalForm = note(text.toUpper() + "!!");
    EXPECT_EQ(FamiliarText::familiarItem(text, {newer, equalForm})->id, equalForm.id)
        << "an equal normal form wins over an earlier accepted memory";
}
