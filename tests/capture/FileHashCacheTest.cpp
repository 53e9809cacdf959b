/*
 * Checks that forgetting ids removes just their digests, that an id without an entry does no harm,
 * and that clearing leaves the cache empty.
 */
#include "capture/FileHashCache.h"
#include "values/VeskItem.h"

#include <gtest/gtest.h>

namespace {

TEST(FileHashCacheTest, ForgetDropsTheDigestsOfTheGivenMemoriesAndClearDropsAll)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    FileHashCache cache;
    cache.entries().insert(uuidText(a), QStringLiteral("aa"));
    cache.entries().insert(uuidText(b), QStringLiteral("bb"));
    cache.forget({a, QUuid::createUuid()});
    EXPECT_EQ(cache.entries().keys(), QStringList{uuidText(b)});
    cache.clear();
    EXPECT_TRUE(cache.entries().isEmpty());
}

} // namespace
