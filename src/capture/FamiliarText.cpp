#include "capture/FamiliarText.h"

#include "capture/CaptureText.h"
#include "search/VeskSearchIndex.h"

#include <QTextBoundaryFinder>

namespace FamiliarText {

namespace {

QStringList graphemes(const QString &text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        result << text.mid(start, end - start);
        start = end;
    }
    return result;
}

} // namespace

double alignedCharacterRatio(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    // Printable ASCII has one character per code unit: compare directly.
    const auto printable = [](const QString &text) {
        for (QChar c : text)
            if (c.unicode() < 0x20 || c.unicode() > 0x7e)
                return false;
        return true;
    };
    if (printable(a) && printable(b)) {
        const qsizetype n = std::min(a.size(), b.size());
        qsizetype same = 0;
        for (qsizetype i = 0; i < n; ++i)
            same += a.at(i) == b.at(i);
        return double(same) / double(n);
    }
    const QStringList left = graphemes(a);
    const QStringList right = graphemes(b);
    const qsizetype n = std::min(left.size(), right.size());
    if (n == 0)
        return 0;
    qsizetype same = 0;
    for (qsizetype i = 0; i < n; ++i)
        if (left.at(i) == right.at(i))
            ++same;
    return double(same) / double(n);
}

namespace {

// The captured text's normal form and terms, or none when it is too short to be compared.
struct FamiliarQuery
{
    QString normal;
    QSet<QString> terms;
};

std::optional<FamiliarQuery> familiarQuery(const QString &text)
{
    FamiliarQuery query;
    query.normal = normalForm(text);
    if (query.normal.size() < minimumLength)
        return std::nullopt;
    query.terms = familiarTerms(query.normal);
    if (query.terms.size() < minimumTerms)
        return std::nullopt;
    return query;
}

// One memory against the query, in list order: an equal normal form ends the search, else an accepted
// memory with a strictly higher score becomes the best.
class FamiliarSearch
{
public:
    explicit FamiliarSearch(const FamiliarQuery &query) : m_query(query) {}

    // False once the search has its answer.
    bool consider(const VeskItem &item)
    {
        if (item.kind != VeskKind::text)
            return true;
        if (item.isLegacyProtected())
            return true;
        if (!item.text)
            return true;
        const QString trimmedText = CaptureText::trimmed(*item.text);
        if (trimmedText.isEmpty())
            return true;
        const QString candidate = normalForm(trimmedText);
        if (candidate.size() < minimumLength)
            return true;
        if (candidate == m_query.normal) {
            m_best = &item;
            return false;
        }
        const QSet<QString> candidateTerms = familiarTerms(candidate);
        if (candidateTerms.size() < minimumTerms)
            return true;

        const QSet<QString> &queryTerms = m_query.terms;
        qsizetype shared = 0;
        const QSet<QString> &smaller = queryTerms.size() <= candidateTerms.size() ? queryTerms : candidateTerms;
        const QSet<QString> &larger = &smaller == &queryTerms ? candidateTerms : queryTerms;
        for (const QString &term : smaller)
            if (larger.contains(term))
                ++shared;
        const qsizetype either = queryTerms.size() + candidateTerms.size() - shared;
        const double similarity = double(shared) / double(either);
        const double overlap = double(shared) / double(smaller.size());
        // Normal forms hold only ASCII letters, digits, "#" and spaces: one code unit per character.
        const QString &query = m_query.normal;
        const qsizetype n = std::min<qsizetype>({query.size(), candidate.size(), alignedPrefixLimit});
        const double aligned = alignedCharacterRatio(query.left(n), candidate.left(n));
        const double score = 0.5 * similarity + 0.35 * overlap + 0.15 * aligned;
        const bool accepted = (score >= 0.82 && shared >= 7) || (similarity >= 0.68 && overlap >= 0.92);
        if (accepted && (!m_best || score > m_bestScore)) {
            m_best = &item;
            m_bestScore = score;
        }
        return true;
    }

    std::optional<VeskItem> answer() const { return m_best ? std::optional(*m_best) : std::nullopt; }

private:
    const FamiliarQuery &m_query;
    const VeskItem *m_best = nullptr;
    double m_bestScore = 0;
};

} // namespace

std::optional<VeskItem> familiarItem(const QString &text, const QVector<VeskItem> &items)
{
    const std::optional<FamiliarQuery> query = familiarQuery(text);
    if (!query)
        return std::nullopt;
    FamiliarSearch search(*query);
    for (const VeskItem &item : items)
        if (!search.consider(item))
            break;
    return search.answer();
}

std::optional<VeskItem> familiarItem(const QString &text, const QVector<VeskItem> &items,
                                     const VeskSearchIndex &index)
{
    const std::optional<FamiliarQuery> query = familiarQuery(text);
    if (!query)
        return std::nullopt;
    // Equal texts share every term, and an accepted one shares at least seven: only the notes sharing
    // seven terms can answer. The index lists `items` in order when it is in step with them.
    if (index.count() != items.size())
        return familiarItem(text, items);
    const auto candidates = index.familiarCandidates(query->terms, minimumTerms);
    FamiliarSearch search(*query);
    const qsizetype queryTerms = query->terms.size();
    for (const VeskSearchIndex::FamiliarCandidate &candidate : candidates) {
        const qsizetype at = qsizetype(index.itemsRank(candidate.slot));
        if (at >= items.size() || items.at(at).id != index.idOf(candidate.slot))
            return familiarItem(text, items);
        // A note that fails both rules even with every aligned character is passed over unread; an equal
        // one shares every term and never is.
        const qsizetype shared = qsizetype(candidate.shared);
        const qsizetype noteTerms = qsizetype(candidate.terms);
        if (noteTerms >= minimumTerms) {
            const double similarity = double(shared) / double(queryTerms + noteTerms - shared);
            const double overlap = double(shared) / double(std::min(queryTerms, noteTerms));
            const double best = 0.5 * similarity + 0.35 * overlap + 0.15 * 1.0;
            if (!(best >= 0.82 && shared >= 7) && !(similarity >= 0.68 && overlap >= 0.92))
                continue;
        }
        if (!search.consider(items.at(at)))
            break;
    }
    return search.answer();
}

} // namespace FamiliarText
