/*
 * Adds, removes, forgets and clears tags, and compares both the tags held in memory and the bytes
 * saved in the settings. The byte comparison also pins the stored form: one JSON object from
 * memory ID to a list of tags.
 */
#include "platform/UserDefaults.h"
#include "search/ManualTags.h"
#include "values/VeskItem.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

class ManualTagsTest : public ::testing::Test
{
protected:
    // The marker tells settings never written from a saved empty object, which reads "{}".
    QByteArray saved() const { return defaults.data(ManualTags::defaultsKey).value_or(QByteArray("<absent>")); }

    UserDefaults defaults{TestEnvironment::configHome() + QStringLiteral("/tags.ini")};
    ManualTags tags{defaults};
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
};

TEST_F(ManualTagsTest, ForgetAndClearDropTagsAndSave)
{
    const auto object = [this](std::initializer_list<std::pair<QUuid, const char *>> entries) {
        // QJsonObject keeps its keys sorted, so the random IDs give the same bytes whatever order
        // the entries are listed in.
        QJsonObject json;
        for (const auto &[id, tag] : entries)
            json.insert(uuidText(id), QJsonArray{QString::fromUtf8(tag)});
        return QJsonDocument(json).toJson(QJsonDocument::Compact);
    };
    ASSERT_TRUE(tags.add(QStringLiteral("#Trip"), a));
    ASSERT_TRUE(tags.add(QStringLiteral("home"), b));
    EXPECT_EQ(saved(), object({{a, "trip"}, {b, "home"}}));

    // The second ID has no tags and must not disturb the rest.
    tags.forget({a, QUuid::createUuid()});
    EXPECT_EQ(tags.tags(a), QSet<QString>());
    EXPECT_EQ(tags.tags(b), QSet<QString>{QStringLiteral("home")});
    EXPECT_EQ(saved(), object({{b, "home"}}));

    tags.clear();
    EXPECT_TRUE(tags.byID().isEmpty());
    EXPECT_EQ(saved(), QByteArray("{}"));
}

TEST_F(ManualTagsTest, RemoveAnswersWhetherTheMemoryHadTags)
{
    EXPECT_FALSE(tags.remove(QStringLiteral("trip"), a));
    EXPECT_EQ(saved(), QByteArray("<absent>"));
    tags.add(QStringLiteral("trip"), a);
    tags.add(QStringLiteral("beach"), a);
    // The leading # and the case do not count: "#TRIP" finds the tag kept as "trip".
    EXPECT_TRUE(tags.remove(QStringLiteral("#TRIP"), a));
    EXPECT_EQ(tags.byID().value(uuidText(a)), QStringList{QStringLiteral("beach")});
    EXPECT_TRUE(tags.remove(QStringLiteral("beach"), a));
    // Removing the last tag drops the memory's entry instead of leaving an empty list.
    EXPECT_FALSE(tags.byID().contains(uuidText(a)));
    EXPECT_EQ(tags.byUuid(), (QHash<QUuid, QSet<QString>>()));
}

} // namespace
