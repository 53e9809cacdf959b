/*
 * Pins how a card looks and moves, from its input flags down to its pixels. The first tests set
 * flags on a VeskCard and read look(), the finished numbers for shadow, scale, lift, border and
 * ring, or ask for the face, symbol and texts that follow from the item. CardMotion is then given
 * a card, told of changes and moved on by advance(), with look() giving the state in between. The
 * last tests let a VeskCardDelegate paint cards into images that are compared pixel by pixel; its
 * signals tell when dates or drawn content have arrived.
 */
#include "cards/VeskCardDates.h"
#include "mainwindow/CardMotion.h"
#include "cards/VeskCard.h"
#include "mainwindow/VeskCardDelegate.h"
#include "support/TestEnvironment.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Each call makes a new id, so content reported by id cannot be mixed up between cards. The title
// is the same for all until a test sets its own, and the searchable text is where the secure and
// web markers go.
VeskItem cardTestItem(VeskKind kind, std::optional<QString> filePath = std::nullopt, QString searchable = {})
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = QStringLiteral("Harbour notes");
    item.kind = kind;
    item.filePath = std::move(filePath);
    item.searchableText = std::move(searchable);
    item.createdAt = QDateTime::currentDateTime();
    return item;
}

// One row of the table: the inputs to set on a card and the numbers its look must then have. Rows
// are filled by position, so swapping two flags here still compiles but changes what each row
// means.
struct TransformCase
{
    const char *name;
    bool searching, top, selected, hovering, pulse, expanded, surface;
    // A negative offsetY lifts the card, since y grows downwards.
    double shadowOpacity, shadowRadius, shadowY, scale, offsetY, tilt, opacity;
};

// The first match is taken for each property on its own, not for the card as a whole. "Other
// result selected" has the scale 1.012 of a selected card, but shadow 0.09, offset -1 and opacity
// 0.78 of a search result. "Pulse while searching" likewise takes scale 1.022 and offset -6 from
// the pulse and the rest from the search.
TEST(VeskCardTest, StateTransformsFollowTheTablesFirstMatchingRow)
{
    const TransformCase cases[] = {
        {"rest", false, false, false, false, false, false, false, 0.06, 8, 4, 1.0, 0, 0, 1.0},
        {"hover", false, false, false, true, false, false, false, 0.17, 16, 8, 1.014, -6, 0.7, 1.0},
        {"selected", false, false, true, false, false, false, false, 0.11, 12, 6, 1.012, 0, 0, 1.0},
        // Selected wins over hover: no lift, no tilt.
        {"selected hovered", false, false, true, true, false, false, false, 0.11, 12, 6, 1.012, 0, 0, 1.0},
        // Without a search the top result looks like any card.
        {"top without search", false, true, false, false, false, false, false, 0.06, 8, 4, 1.0, 0, 0, 1.0},
        {"top result", true, true, false, false, false, false, false, 0.28, 26, 12, 1.028, -5, 0, 1.0},
        {"top result pulsed", true, true, false, false, false, false, true, 0.28, 26, 12, 1.036, -7, 0, 1.0},
        {"other result", true, false, false, false, false, false, false, 0.09, 12, 6, 0.992, -1, 0, 0.78},
        {"other result selected", true, false, true, false, false, false, false, 0.09, 12, 6, 1.012, -1, 0, 0.78},
        // Searching, a hovered card neither tilts nor lifts beyond the result rows.
        {"other result hovered", true, false, false, true, false, false, false, 0.09, 12, 6, 0.992, -1, 0, 0.78},
        {"pulse before", false, false, false, false, true, false, false, 0.06, 8, 4, 1.022, -6, 0, 1.0},
        {"pulse after", false, false, false, false, true, true, false, 0.06, 8, 4, 1.005, -1, 0, 1.0},
        // A pulse while hovering keeps the hover tilt and shadow; scale and lift come from the pulse.
        {"pulse hovered", false, false, false, true, true, false, false, 0.17, 16, 8, 1.022, -6, 0.7, 1.0},
        {"pulse while searching", true, false, false, false, true, false, false, 0.09, 12, 6, 1.022, -6, 0, 0.78},
    };
    for (const TransformCase &c : cases) {
        SCOPED_TRACE(c.name);
        VeskCard card;
        card.item = cardTestItem(VeskKind::text);
        card.isSearching = c.searching;
        card.isTopResult = c.top;
        card.isSelected = c.selected;
        card.isHovering = c.hovering;
        card.capturePulse = c.pulse;
        card.capturePulseExpanded = c.expanded;
        card.surfacePulse = c.surface;
        // look() knows no time: it gives the state a card rests in, so the numbers can be compared
        // exactly.
        const VeskCardLook look = card.look();
        EXPECT_DOUBLE_EQ(look.shadowOpacity, c.shadowOpacity);
        EXPECT_DOUBLE_EQ(look.shadowRadius, c.shadowRadius);
        EXPECT_DOUBLE_EQ(look.shadowY, c.shadowY);
        EXPECT_DOUBLE_EQ(look.scale, c.scale);
        EXPECT_DOUBLE_EQ(look.offsetY, c.offsetY);
        EXPECT_DOUBLE_EQ(look.tiltDegrees, c.tilt);
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity);
    }
}

// Changes one card step by step, so each block builds on the flags set before it.
TEST(VeskCardTest, BorderAndCheckFollowMultiSelectionWhileTransformsFollowSelection)
{
    VeskCard card;
    card.item = cardTestItem(VeskKind::text);
    card.isMultiSelected = true;
    VeskCardLook look = card.look();
    EXPECT_DOUBLE_EQ(look.borderWidth, 2.2);
    EXPECT_DOUBLE_EQ(look.borderOpacity, 0.98);
    EXPECT_EQ(look.check, 1);
    EXPECT_DOUBLE_EQ(look.scale, 1.0); // as an unselected card
    EXPECT_DOUBLE_EQ(look.shadowOpacity, 0.06);

    // With both flags on, the border stays at 2.2 while the scale goes from 1.0 to the 1.012 of a
    // selected card.
    card.isSelected = true;
    look = card.look();
    EXPECT_DOUBLE_EQ(look.borderWidth, 2.2);
    EXPECT_DOUBLE_EQ(look.scale, 1.012);
    EXPECT_DOUBLE_EQ(look.accentTint, 0.035);

    // Taking the multi-selection away narrows the border from 2.2 to 1.8. The card now hovers too,
    // yet highlight and sheen stay at 0 because it is selected.
    card.isMultiSelected = false;
    card.isHovering = true;
    look = card.look();
    EXPECT_DOUBLE_EQ(look.borderWidth, 1.8);
    EXPECT_DOUBLE_EQ(look.borderOpacity, 0.88);
    EXPECT_DOUBLE_EQ(look.dropPlateOpacity, 0.14);
    EXPECT_DOUBLE_EQ(look.dropPlateY, 3);
    EXPECT_EQ(look.topHighlight, 0);
    EXPECT_EQ(look.sheen, 0);
}

TEST(VeskCardTest, RingFollowsTheSurfaceFlagOnlyOnTheSearchedTopResult)
{
    VeskCard card;
    card.item = cardTestItem(VeskKind::text);
    // Being the top result is not enough for a ring; the search has to be on as well.
    card.isTopResult = true;
    EXPECT_EQ(card.look().ring, 0);
    card.isSearching = true;
    VeskCardLook look = card.look();
    EXPECT_EQ(look.ring, 1);
    EXPECT_DOUBLE_EQ(look.ringWidth, 0.8);
    EXPECT_DOUBLE_EQ(look.ringScale, 1.006);
    // The surface flag widens the ring from 0.8 to 1.4.
    card.surfacePulse = true;
    look = card.look();
    EXPECT_DOUBLE_EQ(look.ringOpacity, 0.32);
    EXPECT_DOUBLE_EQ(look.ringWidth, 1.4);
    EXPECT_DOUBLE_EQ(look.ringLayerOpacity, 0.78);
}

// The rows show an order of precedence: a secure marker beats everything, a web source comes next,
// and only then do kind and path decide. An image needs a path to get a thumbnail and falls back
// to the photo face without one.
TEST(VeskCardTest, FaceChoiceTable)
{
    const QString png = QStringLiteral("/library/Items/a/picture.png");
    struct Case
    {
        const char *name;
        VeskItem item;
        VeskCardFace face;
    };
    // A {} for the path means no path at all. The test creates none of the files named here, so
    // the choice has to come from the item's own fields. The credit card marker does not contain
    // the plain secure marker and needs recognising on its own.
    const Case cases[] = {
        {"secure image with file", cardTestItem(VeskKind::image, png, QStringLiteral("x __vesk_secure__")),
         VeskCardFace::secure},
        {"secure card marker", cardTestItem(VeskKind::text, {}, QStringLiteral("__vesk_secure_credit_card__")),
         VeskCardFace::secure},
        {"secure over web", cardTestItem(VeskKind::text, {}, QStringLiteral("__vesk_secure__ __vesk_source_html__")),
         VeskCardFace::secure},
        {"web note", cardTestItem(VeskKind::text, {}, QStringLiteral("page __vesk_source_html__")), VeskCardFace::web},
        {"html file", cardTestItem(VeskKind::file, QStringLiteral("/l/page.html")), VeskCardFace::web},
        {"png captured as file", cardTestItem(VeskKind::file, png), VeskCardFace::thumbnail},
        {"image with file", cardTestItem(VeskKind::image, QStringLiteral("/l/p.jpg")), VeskCardFace::thumbnail},
        {"image without file", cardTestItem(VeskKind::image), VeskCardFace::photo},
        {"note", cardTestItem(VeskKind::text), VeskCardFace::quote},
        {"link", cardTestItem(VeskKind::url), VeskCardFace::link},
        {"pdf", cardTestItem(VeskKind::file, QStringLiteral("/l/report.pdf")), VeskCardFace::document},
        {"file without path", cardTestItem(VeskKind::file), VeskCardFace::document},
        {"activity", cardTestItem(VeskKind::activity), VeskCardFace::activity},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VeskCard::faceFor(c.item), c.face);
    }
}

TEST(VeskCardTest, FaceTextsOfLinksAndDocuments)
{
    VeskItem link = cardTestItem(VeskKind::url);
    link.urlString = QStringLiteral("https://www.example.org/a%20b?q=1");
    EXPECT_EQ(VeskCardFaceText::linkHost(link), QStringLiteral("www.example.org"));
    // A mail address parses as a URL but has no host, so it gives no text, just like words that
    // are no URL.
    link.urlString = QStringLiteral("mailto:someone@example.com");
    EXPECT_EQ(VeskCardFaceText::linkHost(link), std::nullopt);
    link.urlString = QStringLiteral("not a url at all");
    EXPECT_EQ(VeskCardFaceText::linkHost(link), std::nullopt);

    EXPECT_EQ(VeskCardFaceText::fileName(cardTestItem(VeskKind::file)), std::nullopt);
    EXPECT_EQ(VeskCardFaceText::fileName(cardTestItem(VeskKind::file, QStringLiteral("/l/Items/x/Q3 plan.pdf"))),
              QStringLiteral("Q3 plan.pdf"));
    // The symbol on the face is not the one for the kind: the same PDF gives "doc" as its
    // kindSymbol in the next test.
    EXPECT_EQ(VeskCard::faceSymbol(VeskCardFace::document, cardTestItem(VeskKind::file, QStringLiteral("/l/a.pdf"))),
              QStringLiteral("doc.richtext"));
}

// Symbol and label follow the same precedence as the face: a link with the secure marker shows the
// lock and SECURE, not Link. A file is labelled by its extension, so a.pdf gives PDF.
TEST(VeskCardTest, KindSymbolLabelAndSizesBySecureWebAndKind)
{
    struct Case
    {
        const char *name;
        VeskItem item;
        const char *symbol;
        QString label;
        double faceHeight;
        double titlePoints;
    };
    // The sizes differ for the picture alone, which has a face of 113 instead of 78 and a slightly
    // smaller title, 14.2 instead of 14.5.
    const Case cases[] = {
        {"secure", cardTestItem(VeskKind::url, {}, QStringLiteral("__vesk_secure__")), "lock.shield.fill",
         QStringLiteral("SECURE"), 78, 14.5},
        {"web note", cardTestItem(VeskKind::text, {}, QStringLiteral("__vesk_source_html__")), "globe",
         QStringLiteral("HTML"), 78, 14.5},
        {"text", cardTestItem(VeskKind::text), "text.alignleft", QStringLiteral("Text"), 78, 14.5},
        {"link", cardTestItem(VeskKind::url), "link", QStringLiteral("Link"), 78, 14.5},
        {"image without file", cardTestItem(VeskKind::image), "photo", QStringLiteral("Image"), 113, 14.2},
        {"pdf", cardTestItem(VeskKind::file, QStringLiteral("/l/a.pdf")), "doc", QStringLiteral("PDF"), 78, 14.5},
        {"activity", cardTestItem(VeskKind::activity), "figure.walk.motion", QStringLiteral("Activity"), 78, 14.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VeskCard card;
        card.item = c.item;
        EXPECT_EQ(card.kindSymbol(), QString::fromLatin1(c.symbol));
        EXPECT_EQ(card.formatLabel(), c.label);
        EXPECT_DOUBLE_EQ(card.faceHeight(), c.faceHeight);
        EXPECT_DOUBLE_EQ(card.titlePoints(), c.titlePoints);
    }
}

TEST(VeskCardTest, CornerBadgeAndHintRows)
{
    VeskCard card;
    card.item = cardTestItem(VeskKind::text);
    card.isTopResult = true;
    EXPECT_EQ(card.cornerBadge(), VeskCardBadge::none); // "Closest" never without a search
    card.isBroughtBack = true;
    EXPECT_EQ(card.cornerBadge(), VeskCardBadge::broughtBack);
    // During a search "closest" takes the place of "brought back", although both flags are on.
    card.isSearching = true;
    EXPECT_EQ(card.cornerBadge(), VeskCardBadge::closest);
    // The brought-back flag is still set here, yet a search hides that badge on the other results
    // too.
    card.isTopResult = false;
    EXPECT_EQ(card.cornerBadge(), VeskCardBadge::none);

    EXPECT_FALSE(card.showsHint());
    // A hint needs both a text and a running search; the search has been on since the badge checks
    // above.
    card.retrievalHint = QStringLiteral("Matched title");
    EXPECT_TRUE(card.showsHint());
    EXPECT_DOUBLE_EQ(card.look().hintOpacity, 0.66);
    card.isTopResult = true;
    EXPECT_DOUBLE_EQ(card.look().hintOpacity, 0.82);
    // The text is still there, but without the search the hint goes.
    card.isSearching = false;
    EXPECT_FALSE(card.showsHint());
}

TEST(VeskCardTest, MotionMovesEachInputOnItsOwnCurveAndSettlesInTheNewState)
{
    VeskCard card;
    card.item = cardTestItem(VeskKind::text);
    // A motion starts settled in the state of the card it is given, so nothing moves until an
    // input changes.
    CardMotion motion(card);
    EXPECT_FALSE(motion.isMoving());

    motion.setHovering(true);
    EXPECT_TRUE(motion.isMoving());
    // Time is given in seconds. After 0.05 the scale must lie strictly between 1.0 at rest and
    // 1.014 when hovered.
    motion.advance(0.05);
    const VeskCardLook midway = motion.look();
    EXPECT_GT(midway.scale, 1.0);
    EXPECT_LT(midway.scale, 1.014);
    // advance returns whether there is more to come, so the loop body can stay empty. The limit of
    // 200 frames, 3.2 seconds in all, makes a motion that never settles fail below instead of
    // hanging the test.
    for (int i = 0; i < 200 && motion.advance(0.016); ++i) {
    }
    EXPECT_FALSE(motion.isMoving());
    // Compared as equal, not as near: the end of a motion has to land on the resting value itself.
    EXPECT_DOUBLE_EQ(motion.look().scale, 1.014);

    // The search flag eases in 0.24 s: done after that, not before.
    card.isSearching = true;
    motion.update(card);
    motion.advance(0.2);
    EXPECT_TRUE(motion.isMoving());
    // Brings the total to 0.25 s, just past the 0.24 s of the curve.
    motion.advance(0.05);
    EXPECT_DOUBLE_EQ(motion.progress(CardMotion::searching), 1.0);
}

// Each ranking flips the surface flag of every card; only the top result shows it, so only its card moves.
TEST(VeskCardTest, AnInputThatChangesNothingShownTakesNoFrames)
{
    VeskCard card;
    card.item = cardTestItem(VeskKind::text);
    card.isSearching = true;
    CardMotion motion(card);
    // The card is searched but is not the top result, so this flag changes nothing in its look and
    // must not start a motion.
    card.surfacePulse = true;
    motion.update(card);
    EXPECT_FALSE(motion.isMoving());

    card.isTopResult = true;
    motion.update(card);
    EXPECT_TRUE(motion.isMoving());
    // Runs the change to top result to its end, so that the motion checked next can come from the
    // surface flag alone.
    for (int i = 0; i < 200 && motion.advance(0.016); ++i) {
    }
    card.surfacePulse = false;
    motion.update(card);
    EXPECT_TRUE(motion.isMoving());
    // No time has passed since the flag went off, so the ring still has the strength of its pulse,
    // 0.32 when settled, and has not dropped to 0.14.
    EXPECT_GT(motion.look().ringOpacity, 0.14);
}

TEST(VeskCardTest, CapturePulseExpandsOverOneSecondAndEndsAtOnce)
{
    VeskCard card;
    card.item = cardTestItem(VeskKind::text);
    card.capturePulse = true;
    // A card coming into view with its pulse on plays it from the start.
    CardMotion motion(card);
    // The pulse starts at the scale of the "pulse before" row in the transform table.
    EXPECT_DOUBLE_EQ(motion.look().scale, 1.022);
    motion.advance(0.5);
    EXPECT_TRUE(motion.isMoving());
    // Together 1.03 s, just past the end of the expansion, where scale and offset match the "pulse
    // after" row. The motion gets there by itself; capturePulseExpanded is never set on the card.
    motion.advance(0.53);
    EXPECT_DOUBLE_EQ(motion.look().scale, 1.005);
    EXPECT_DOUBLE_EQ(motion.look().offsetY, -1);

    // No advance follows: switching the pulse off brings the card back to rest at once, without
    // easing.
    card.capturePulse = false;
    motion.update(card);
    EXPECT_FALSE(motion.isMoving());
    EXPECT_DOUBLE_EQ(motion.look().scale, 1.0);
    EXPECT_EQ(motion.look().pulse, 0);
}

} // namespace

TEST(VeskCardTest, CreatedLineOfAStoredFileArrivesFromOffThePaint)
{
    VeskCardDelegate delegate;
    int arrived = 0;
    QObject::connect(&delegate, &VeskCardDelegate::datesArrived, [&] { ++arrived; });
    // The path leads to no real file, so the test needs nothing on disk. The stamp in the
    // searchable text is what still allows a created date.
    const VeskItem file = cardTestItem(VeskKind::file, QStringLiteral("/nonexistent/Items/a/report.pdf"),
                                       QStringLiteral("Vesk-File-2024-03-05-101500"));
    const VeskCardDates expected(file);

    // The paint that first meets the card reads nothing: the created line is still empty.
    const QPair<QString, QString> first = delegate.dateLines(file);
    EXPECT_EQ(first.first, expected.importedLine());
    EXPECT_TRUE(first.second.isEmpty());
    // The first call to dateLines set the reading off; the signal says that asking again will give
    // the full answer.
    ASSERT_TRUE(waitUntil([&] { return arrived == 1; }));
    EXPECT_EQ(delegate.dateLines(file).second, expected.createdLine());
    // Without this, the comparison above would also pass if both sides said the date is unknown.
    EXPECT_NE(expected.createdLine(), QStringLiteral("Created (Unknown)"));

    // Without a stored file there is nothing to read: both lines at once.
    const VeskItem note = cardTestItem(VeskKind::text);
    EXPECT_EQ(delegate.dateLines(note).second, QStringLiteral("Created (Unknown)"));
    // Gives a wrongly sent second signal time to arrive before the count is checked.
    settleEvents();
    EXPECT_EQ(arrived, 1);
}

// A card in motion is drawn into kept memory each frame; it looks exactly as the same card and look drawn at rest,
// and a second moving card drawn after it in the same memory shows nothing of the first.
TEST(VeskCardTest, CardsInMotionLookAsAtRest)
{
    VeskCardDelegate delegate;
    const NolvarisTheme theme = NolvarisTheme::forScheme(true);
    // Paints one card into a fresh black image. The frame of 240 by 280 leaves 40 pixels free on
    // every side, 40 + 240 + 40 = 320 across, so that shadow, lift and scale have room to show.
    const auto draw = [&](const VeskCard &card, const VeskCardLook &look, bool moving) {
        QImage image(QSize(320, 360), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        delegate.paintCard(painter, QRectF(40, 40, 240, 280), card, look, theme, nullptr, 1.0, moving);
        painter.end();
        return image;
    };
    VeskCard first;
    first.item = cardTestItem(VeskKind::text);
    first.item.text = QStringLiteral("Tide tables for the north pier");
    first.isSelected = true;
    VeskCard second;
    second.item = cardTestItem(VeskKind::url);
    second.item.title = QStringLiteral("Ferry times");
    second.item.urlString = QStringLiteral("https://example.org/ferry");
    second.isHovering = true;
    // Looks between rest and selection or hover, as frames of motion have them; none is kept.
    for (const double progress : {0.25, 0.5}) {
        // Mixes from the look of a default card towards the selected one, a quarter and then half
        // of the way.
        const VeskCardLook selecting = VeskCardLook::mix(VeskCard{}.look(), first.look(), progress);
        const VeskCardLook hovering = VeskCardLook::mix(VeskCard{}.look(), second.look(), progress);
        // Both moving cards are drawn before either is drawn at rest, so the second directly
        // follows the first through the kept memory. A rest drawing in between would weaken the
        // check for leftovers.
        const QImage firstMoving = draw(first, selecting, true);
        const QImage secondMoving = draw(second, hovering, true);
        EXPECT_EQ(firstMoving, draw(first, selecting, false)) << progress;
        EXPECT_EQ(secondMoving, draw(second, hovering, false)) << progress;
        // Guards against drawings that match only because nothing of the cards was painted.
        EXPECT_NE(firstMoving, secondMoving);
    }
}

// The hint of a search follows the title on every card, picture cards and two-line titles included: the format
// label at the card's foot gives way to it. Two hints drawn on the same card differ only where the hint row is.
TEST(VeskCardTest, HintRowFollowsTheTitleOnPictureCardsAndTwoLineTitles)
{
    VeskCardDelegate delegate;
    // The numbers below follow from this frame. On a picture card with a face 113 high the hint
    // must start below 10 + 113 + 30 = 153, and on any card it must end above 10 + 188 - 4 = 194.
    const QRectF frame(10, 10, 240, 188);
    const struct
    {
        const char *name;
        VeskKind kind;
        QString title;
        bool dark;
    } cases[] = {
        {"picture", VeskKind::image, QStringLiteral("Parking sign"), false},
        {"picture, long title", VeskKind::image,
         QStringLiteral("Parking sign on the corner of our street, next to the bakery"), true},
        {"note, two-line title", VeskKind::text,
         QStringLiteral("Harbour notes from the long walk along the north pier at dusk"), false},
        {"link, two-line title", VeskKind::url,
         QStringLiteral("Ferry times between the islands for the whole summer season"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const NolvarisTheme theme = NolvarisTheme::forScheme(c.dark);
        VeskCard card;
        card.item = cardTestItem(c.kind);
        card.item.title = c.title;
        if (c.kind == VeskKind::text)
            card.item.text = QStringLiteral("Tide tables for the north pier");
        if (c.kind == VeskKind::url)
            card.item.urlString = QStringLiteral("https://example.org/ferry");
        // The hint is shown only during a search, so this has to be set before drawing.
        card.isSearching = true;
        card.isTopResult = true;
        // Changes nothing but the hint on the shared card, so any pixel that differs between two
        // drawings belongs to the hint.
        const auto draw = [&](const QString &hint) {
            card.retrievalHint = hint;
            QImage image(QSize(260, 210), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            QPainter painter(&image);
            delegate.paintCard(painter, frame, card, card.look(), theme, nullptr, 1.0);
            painter.end();
            return image;
        };
        const QImage found = draw(QStringLiteral("Found in image"));
        const QImage matched = draw(QStringLiteral("Matched title"));
        // Grows into the smallest rectangle around all differing pixels. It starts empty and stays
        // so if neither hint was drawn.
        QRect changed;
        for (int y = 0; y < found.height(); ++y)
            for (int x = 0; x < found.width(); ++x)
                if (found.pixel(x, y) != matched.pixel(x, y))
                    changed |= QRect(x, y, 1, 1);
        // The position checks mean nothing for an empty rectangle, so this case is reported and
        // the next one still runs.
        if (changed.isEmpty()) {
            ADD_FAILURE() << "no hint row drawn";
            continue;
        }
        // Within the text block, below the face strip and the title's first line.
        EXPECT_GT(changed.top(), frame.top() + card.faceHeight() + 30);
        EXPECT_LT(changed.bottom(), frame.bottom() - 4);
        // A hint that moved the title or other rows when its words changed would spread the
        // difference over more than one line.
        EXPECT_LT(changed.height(), 20) << "one row";
    }
}

// In the window a card at rest that is not kept yet shows its plate at once and its face and text once they are
// drawn off the GUI thread: then it looks exactly as drawn at once. A card in motion never waits.
TEST(VeskCardTest, ACardDrawnOffTheGuiThreadLooksAsOneDrawnAtOnce)
{
    const NolvarisTheme theme = NolvarisTheme::forScheme(true);
    // The delegate is a parameter here, so the same card can go through both ways of drawing and
    // the images be compared.
    const auto draw = [&](const VeskCardDelegate &delegate, const VeskCard &card, bool moving = false) {
        QImage image(QSize(320, 360), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        delegate.paintCard(painter, QRectF(40, 40, 240, 280), card, card.look(), theme, nullptr, 1.0, moving);
        painter.end();
        return image;
    };
    VeskCardDelegate atOnce;
    VeskCardDelegate offThread;
    offThread.setPreparesContentOffThread(true);
    // Collects the ids of cards whose content is ready, which lets the test wait for one
    // particular card.
    QVector<QUuid> arrived;
    QObject::connect(&offThread, &VeskCardDelegate::contentArrived, [&](const QUuid &id) { arrived << id; });

    VeskCard note;
    note.item = cardTestItem(VeskKind::text);
    note.item.text = QStringLiteral("Tide tables for the north pier");
    VeskCard link;
    link.item = cardTestItem(VeskKind::url);
    link.item.title = QStringLiteral("Ferry times");
    link.item.urlString = QStringLiteral("https://example.org/ferry");
    link.isSearching = true;
    link.retrievalHint = QStringLiteral("Matched title");
    for (const VeskCard &card : {note, link}) {
        SCOPED_TRACE(card.item.title.toStdString());
        const QImage expected = draw(atOnce, card);
        // This first paint is also what makes the delegate prepare the content, so it has to come
        // before the wait.
        const QImage plate = draw(offThread, card);
        EXPECT_NE(plate, expected) << "the face and text are still being drawn";
        ASSERT_TRUE(waitUntil([&] { return arrived.contains(card.item.id); }));
        EXPECT_EQ(draw(offThread, card), expected);
    }
    VeskCard moving = note;
    // With a new id the delegate cannot fall back on the content it already keeps for the note.
    moving.item.id = QUuid::createUuid();
    moving.isSelected = true;
    // The first drawing of the moving card must already be complete, with no wait in between.
    EXPECT_EQ(draw(offThread, moving, true), draw(atOnce, moving, true));
    settleEvents();
    // Nothing was left to prepare in the background, so no arrival may be reported for this card
    // even after events have run.
    EXPECT_FALSE(arrived.contains(moving.item.id));
}
