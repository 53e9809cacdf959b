#include "people/PersonNames.h"

#include <gtest/gtest.h>

namespace {

TEST(PersonNamesTest, NamesMatchIgnoringCaseDiacriticsAndSurroundingSpace)
{
    const struct
    {
        const char *a;
        const char *b;
        bool match;
    } cases[] = {
        {"Anna", "anna", true},
        {"ÄNNA", "anna", true},
        {"  Anna\n", "ANNA", true},
        {"Zoë", "Zoe", true},
        {"Zoe\u0308", "ZOË", true},  // decomposed and composed forms
        {"İlker", "ilker", true},     // the dot above is a mark: no Turkish rule applies
        {"Anna", "Ana", false},
        {"An na", "Anna", false},     // only the ends are trimmed
        {"Ann", "", false},
        {" \n", "", true},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(std::string(tc.a) + " / " + tc.b);
        EXPECT_EQ(PersonNames::match(QString::fromUtf8(tc.a), QString::fromUtf8(tc.b)), tc.match);
    }
    EXPECT_EQ(PersonNames::trimmed(std::optional<QString>()), QString());
    EXPECT_EQ(PersonNames::trimmed(QStringLiteral("\t Anna\u2028")), QStringLiteral("Anna"));
}

} // namespace
