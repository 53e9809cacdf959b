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
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

// Position of the full stop that starts the extension, or -1 (a leading dot names a hidden file).
qsizetype extensionDot(const QString &name)
{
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
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::UseUnicodePropertiesOption);
}

const QVector<QRegularExpression> &stemPatterns()
{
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

QString versionStem(const QString &path)
{
    QString stem = VeskSearchText::lowercased(baseName(path));
    for (const QRegularExpression &pattern : stemPatterns())
        stem.replace(pattern, QStringLiteral(" "));
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    stem.replace(other, QString());
    return stem;
}

QSet<QString> versionTokens(const QString &fileName)
{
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
    return double(same) / double(shorter);
}

QVector<VeskItem> versions(const VeskItem &shown, const QVector<VeskItem> &items, int limit)
{
    if (!shown.filePath)
        return {};
    const QString extension = pathExtension(*shown.filePath);
    if (extension.isEmpty())
        return {};
    const QString stem = versionStem(*shown.filePath);
    const QSet<QString> tokens = versionTokens(lastComponent(*shown.filePath));

    struct Candidate
    {
        qsizetype index;
        double similarity;
    };
    std::vector<Candidate> kept;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const VeskItem &other = items[i];
        if (other.id == shown.id || !other.filePath || pathExtension(*other.filePath) != extension)
            continue;
        const QString otherStem = versionStem(*other.filePath);
        if (!stem.isEmpty() && otherStem == stem) {
            kept.push_back({i, 1.0});
            continue;
        }
        const QSet<QString> otherTokens = versionTokens(lastComponent(*other.filePath));
        const double shared = double(QSet<QString>(tokens).intersect(otherTokens).size());
        const double all = double(QSet<QString>(tokens).unite(otherTokens).size());
        if (all == 0)
            continue;
        const double smaller = double(std::max<qsizetype>(1, std::min(tokens.size(), otherTokens.size())));
        const double similarity =
            0.15 * prefixRatio(stem, otherStem) + (0.33 * (shared / smaller) + 0.52 * (shared / all));
        if (similarity >= 0.78)
            kept.push_back({i, similarity});
    }
    StableSort::mergeSort(kept, [&](const Candidate &x, const Candidate &y) {
        if (std::fabs(x.similarity - y.similarity) < 0.001)
            return items[x.index].createdAt > items[y.index].createdAt;
        return x.similarity > y.similarity;
    });
    QVector<VeskItem> result;
    for (size_t k = 0; k < kept.size() && result.size() < std::max(0, limit); ++k)
        result.append(items[kept[k].index]);
    return result;
}

} // namespace VeskVersions
