/*
 * Words the counts and similarities and finds pools that share a name, from summaries passed in;
 * nothing is stored between calls. Names are compared by PersonNames::matchingKey, and the pool
 * being asked about is left out by its id.
 */
#include "people/PeopleSheet.h"

#include "people/PersonNames.h"

namespace PeopleSheet {

QString countsLine(int faceCount, int veskCount)
{
    return QStringLiteral("%1 confirmed face%2 across %3 memor%4")
        .arg(QString::number(faceCount), faceCount == 1 ? QString() : QStringLiteral("s"),
             QString::number(veskCount), veskCount == 1 ? QStringLiteral("y") : QStringLiteral("ies"));
}

QString similarityText(double similarity)
{
    return QString::asprintf("%.3f", similarity);
}

MergeOffer mergeOffer(const QVector<VeskPersonPoolSummary> &people, const VeskPersonPoolSummary &pool)
{
    MergeOffer offer;
    const QString key = PersonNames::matchingKey(pool.name);
    for (const VeskPersonPoolSummary &other : people) {
        if (other.id == pool.id || PersonNames::matchingKey(other.name) != key)
            continue;
        // The offer and the target are decided apart: for a pool of 5 faces beside namesakes of 5
        // and 3, the one with 5 becomes the target but nothing is offered.
        if (other.faceCount > pool.faceCount)
            offer.offered = true;
        if (!offer.target || other.faceCount > offer.target->faceCount
            || (other.faceCount == offer.target->faceCount && other.veskCount > offer.target->veskCount))
            offer.target = other;
    }
    return offer;
}

std::optional<VeskPersonPoolSummary> renameClash(const QVector<VeskPersonPoolSummary> &people, const QUuid &poolID,
                                                 const QString &trimmedName)
{
    const QString key = PersonNames::matchingKey(trimmedName);
    // Skipping the pool's own id lets it change only the case of its name without clashing with
    // itself.
    for (const VeskPersonPoolSummary &other : people)
        if (other.id != poolID && PersonNames::matchingKey(other.name) == key)
            return other;
    return std::nullopt;
}

} // namespace PeopleSheet
