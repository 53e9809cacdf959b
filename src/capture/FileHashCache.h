#pragma once
#include "library/StorePart.h"

#include <QHash>
#include <QString>

// The digests of stored files worked out so far, by memory UUID text, so a duplicate check hashes
// each stored file at most once.
class FileHashCache final : public StorePart
{
public:
    const QHash<QString, QString> &entries() const { return m_digests; }
    QHash<QString, QString> &entries() { return m_digests; }

    void forget(const QSet<QUuid> &ids) override;
    void clear() override { m_digests.clear(); }

private:
    QHash<QString, QString> m_digests;
};
