#include "platform/Workspace.h"

#include <gtest/gtest.h>

namespace {

struct LinkCase
{
    const char *address;
    bool openable;
};

class OpenableLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(OpenableLinks, OnlyAbsoluteWebAndMailAddressesOpen)
{
    EXPECT_EQ(Workspace::isOpenableLink(QUrl(QString::fromUtf8(GetParam().address))), GetParam().openable)
        << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenableLinks,
                         ::testing::Values(LinkCase{"https://example.com/x", true},
                                           LinkCase{"http://example.com", true},
                                           LinkCase{"HTTPS://EXAMPLE.COM/A", true},
                                           LinkCase{"mailto:someone@example.com", true},
                                           LinkCase{"file:///etc/passwd", false},
                                           LinkCase{"javascript:alert(1)", false},
                                           LinkCase{"example.com/x", false},
                                           LinkCase{"//example.com/x", false},
                                           LinkCase{"vesk-check://toggle", false},
                                           LinkCase{"ftp://example.com/file", false},
                                           LinkCase{"smb://server/share", false},
                                           LinkCase{"https:", false},
                                           LinkCase{"mailto:", false},
                                           LinkCase{"", false}));

TEST(OpenLink, RefusedLinkIsNotHandedOver)
{
    EXPECT_FALSE(Workspace::openLink(QUrl(QStringLiteral("file:///etc/passwd"))));
}

} // namespace
