/*
 * Finds the items in a list that look like other versions of a given file, judging by file name
 * and extension, not content. versions() first has shown() work out the extension, stem and tokens
 * of the given item once. It then passes each other path to similarity(), which returns a score or
 * nothing, and ranked() orders the kept candidates and cuts them to the limit. Equal stems score
 * 1.0, and other names need enough shared words to reach 0.78.
 */
#include "search/VeskVersions.h"

#include "search/VeskSearchText.h"
#include "search/StableSort.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace VeskVersions {

namespace {

QString lastComponent(const QString &path)
{
    // Trailing slashes are skipped, so "/docs/plan.txt/" gives "plan.txt". A path of slashes alone
    // gives an empty name.
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

// Position of the full stop that starts the extension, or -1 (a leading dot names a hidden file).
qsizetype extensionDot(const QString &name)
{
    // Only the last dot counts: "a.tar.gz" has the extension "gz", and ".profile" has none.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? dot : -1;
}

QString nameWithoutExtension(const QString &name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? name : name.left(dot);
}

QRegularExpression caseless(const QString &pattern)
{
    // Unicode properties make \b treat accented letters as part of a word, so "final" is not found
    // as a whole word in "finalé".
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::UseUnicodePropertiesOption);
}

const QVector<QRegularExpression> &stemPatterns()
{
    // These match inside words too, and run in this order. The longer words come first: if "rev"
    // ran before "revision", "revision2" would leave "ision2" behind.
    static const QVector<QRegularExpression> patterns{
        caseless(QStringLiteral("final")),
        caseless(QStringLiteral("fnl")),
        caseless(QStringLiteral("absolute")),
        caseless(QStringLiteral("this\\s*is\\s*the\\s*one")),
        caseless(QStringLiteral("copy")),
        caseless(QStringLiteral("draft\\d*")),
        caseless(QStringLiteral("revision\\d*")),
        caseless(QStringLiteral("rev\\d*")),
        caseless(QStringLiteral("version\\d*")),
        caseless(QStringLiteral("ver\\d*")),
        caseless(QStringLiteral("v\\d+")),
        caseless(QStringLiteral("\\(\\d+\\)")),
        caseless(QStringLiteral("[_\\-\\s]+\\d+$")),
    };
    return patterns;
}

const QVector<QRegularExpression> &tokenPatterns()
{
    // Unlike the stem patterns, the words here need a word boundary on both sides, so "finally"
    // stays whole. Separators become spaces last, ready for the split into terms.
    static const QVector<QRegularExpression> patterns{
        caseless(QStringLiteral("\\b(final|fnl|absolute|draft|copy|revision|rev|version|ver)\\b")),
        caseless(QStringLiteral("\\b(v|r)\\s*\\d+\\b")),
        caseless(QStringLiteral("\\b(this\\s*is\\s*the\\s*one|thisistheone)\\b")),
        QRegularExpression(QStringLiteral("\\(\\d+\\)"), QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("[_\\-.]+"), QRegularExpression::UseUnicodePropertiesOption),
    };
    return patterns;
}

} // namespace

QString pathExtension(const QString &path)
{
    const QString name = lastComponent(path);
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? QString() : VeskSearchText::lowercased(name.mid(dot + 1));
}

QString baseName(const QString &path)
{
    return nameWithoutExtension(lastComponent(path));
}

QString fileName(const QString &path)
{
    return lastComponent(path);
}

QString versionStem(const QString &path)
{
    // "Report_v2 Final.docx" becomes "report_v2 final", loses "final" and "v2", and ends as
    // "report".
    QString stem = VeskSearchText::lowercased(baseName(path));
    for (const QRegularExpression &pattern : stemPatterns())
        stem.replace(pattern, QStringLiteral(" "));
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    // Only a-z and 0-9 survive, so a name in another script, or one like "final.docx", has an
    // empty stem.
    stem.replace(other, QString());
    return stem;
}

QSet<QString> versionTokens(const QString &fileName)
{
    // Expects a bare file name, as folders are not removed here. "Budget plan v2.xlsx" gives
    // "budget" and "plan"; pieces of one character are dropped.
    QString name = VeskSearchText::lowercased(nameWithoutExtension(fileName));
    for (const QRegularExpression &pattern : tokenPatterns())
        name.replace(pattern, QStringLiteral(" "));
    QSet<QString> tokens;
    for (const QString &piece : VeskSearchText::whitespaceTerms(name))
        if (VeskSearchText::graphemeCount(piece) >= 2)
            tokens.insert(VeskSearchText::canonical(piece));
    return tokens;
}

double prefixRatio(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype same = 0;
    while (same < shorter && a.at(same) == b.at(same))
        ++same;
    // Measured against the shorter text: "plan" and "planning" give 1, "plan" and "plot" give 0.5.
    return double(same) / double(shorter);
}

std::optional<Shown> shown(const VeskItem &item, const NameTest &namedByMachine)
{
    if (!item.filePath)
        return std::nullopt;
    Shown shown;
    shown.extension = pathExtension(*item.filePath);
    if (shown.extension.isEmpty())
        return std::nullopt;
    shown.id = item.id;
    shown.stem = versionStem(*item.filePath);
    shown.tokens = versionTokens(lastComponent(*item.filePath));
    // Without a test this is false, and similarity() then never rejects a pair for machine-made
    // names.
    shown.namedByMachine = namedByMachine && namedByMachine(lastComponent(*item.filePath));
    return shown;
}

std::optional<double> similarity(const Shown &shown, const QUuid &otherID, const QString &otherPath,
                                 const std::function<bool()> &otherNamedByMachine)
{
    if (otherID == shown.id || pathExtension(otherPath) != shown.extension)
        return std::nullopt;
    const QString otherStem = versionStem(otherPath);
    double value = 1.0;
    // Two empty stems must not count as equal, or "final.docx" and "copy.docx" would score 1.0.
    // They go on to the token comparison, where having no tokens on either side gives nothing.
    if (shown.stem.isEmpty() || otherStem != shown.stem) {
        const QSet<QString> otherTokens = versionTokens(lastComponent(otherPath));
        const double shared = double(QSet<QString>(shown.tokens).intersect(otherTokens).size());
        const double all = double(QSet<QString>(shown.tokens).unite(otherTokens).size());
        if (all == 0)
            return std::nullopt;
        // At least 1, so that an empty token set on one side does not divide by zero.
        const double smaller = double(std::max<qsizetype>(1, std::min(shown.tokens.size(), otherTokens.size())));
        // "north budget plan" against "north budget plan summary" gives 0.15 + 0.33 + 0.52 * 0.75
        // = 0.87. With "summary" in front the prefix part is 0, and 0.72 is too low.
        value = 0.15 * prefixRatio(shown.stem, otherStem) + (0.33 * (shared / smaller) + 0.52 * (shared / all));
        if (value < 0.78)
            return std::nullopt;
    }
    // Applies even to equal stems, but only when both names are machine-made. It comes last, so
    // the callback runs only for names that have passed the score.
    if (shown.namedByMachine && otherNamedByMachine && otherNamedByMachine())
        return std::nullopt;
    return value;
}

std::vector<qint64> ranked(std::vector<Candidate> candidates, int limit)
{
    // In list order first: the sort keeps it among candidates it cannot tell apart.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &x, const Candidate &y) { return x.place < y.place; });
    // Scores closer than 0.001 tie, and the later date goes first. Such ties do not chain: 0.9000
    // ties with 0.9008 and that with 0.9016, yet the outer two differ, so this comparison does not
    // meet the ordering std::sort requires.
    StableSort::mergeSort(candidates, [](const Candidate &x, const Candidate &y) {
        if (std::fabs(x.similarity - y.similarity) < 0.001)
            return x.createdAt > y.createdAt;
        return x.similarity > y.similarity;
    });
    std::vector<qint64> places;
    // A negative limit counts as 0; cast directly to size_t it would become huge and let
    // everything through.
    for (size_t k = 0; k < candidates.size() && places.size() < size_t(std::max(0, limit)); ++k)
        places.push_back(candidates[k].place);
    return places;
}

QVector<VeskItem> versions(const VeskItem &shownItem, const QVector<VeskItem> &items, int limit,
                           const NameTest &namedByMachine)
{
    const std::optional<Shown> looked = shown(shownItem, namedByMachine);
    if (!looked)
        return {};
    std::vector<Candidate> kept;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const VeskItem &other = items[i];
        if (!other.filePath)
            continue;
        const std::optional<double> value = similarity(*looked, other.id, *other.filePath, [&] {
            return namedByMachine && namedByMachine(lastComponent(*other.filePath));
        });
        // The index in items serves as both the tie-breaking place and the way back to the item
        // after ranking.
        if (value)
            kept.push_back({i, other.createdAt, *value});
    }
    QVector<VeskItem> result;
    for (const qint64 place : ranked(std::move(kept), limit))
        result.append(items[qsizetype(place)]);
    return result;
}

} // namespace VeskVersions
