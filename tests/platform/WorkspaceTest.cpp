/*
 * Checks which links and files may be handed to the desktop's default applications. Tables of
 * cases drive the two yes-or-no questions, isOpenableLink and isOpenableFile, and the remaining
 * tests cover openLink and openFile, which return false for what they refuse. A LinkOpenRecorder
 * collects what openFile passes on, so the test can check the exact address.
 */
#include "platform/Workspace.h"
#include "support/LinkOpenRecorder.h"
#include "support/TestEnvironment.h"

#include <QFile>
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
    // QUrl stores the scheme in lower case, so HTTPS is treated like https.
    EXPECT_EQ(Workspace::isOpenableLink(QUrl(QString::fromUtf8(GetParam().address))), GetParam().openable)
        << GetParam().address;
}

// Only http, https and mailto pass, and only with something to open: "https:" has no host and
// "mailto:" no recipient. "example.com/x" and "//example.com/x" are refused because they have no
// scheme of their own.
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

namespace {

struct StoredFileCase
{
    const char *name;
    QByteArray content;
    // Adds the owner's execute permission to the file before it is judged.
    bool executableBit;
    bool openable;
};

class OpenableFiles : public ::testing::TestWithParam<StoredFileCase> {};

TEST_P(OpenableFiles, OnlyFilesThatCannotRunOpen)
{
    const StoredFileCase &c = GetParam();
    // A real file is written, since the answer depends on its content and permissions as well as
    // its name.
    const QString path = writeTempFile(QString::fromUtf8(c.name), c.content);
    if (c.executableBit)
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    EXPECT_EQ(Workspace::isOpenableFile(path), c.openable) << c.name;
}

// photo.png and photo-exec.png share these bytes, so the execute permission alone makes the second
// one refused.
const QByteArray pngSignature = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");

// Name and content must both be harmless. run.sh is refused though its text has no script header,
// and readme.txt because it starts with one; entry.txt fails on its desktop-entry content. A
// missing suffix is no reason to refuse: "scan" opens, while "program" fails on its ELF header.
// That literal is split because the E would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenableFiles,
    ::testing::Values(StoredFileCase{"photo.png", pngSignature, false, true},
                      StoredFileCase{"notes.txt", "site notes", false, true},
                      StoredFileCase{"report.pdf", "%PDF-1.4\n", false, true},
                      StoredFileCase{"scan", "plain words", false, true},
                      StoredFileCase{"export.json", "{\"title\": \"Roof\"}\n", false, true},
                      StoredFileCase{"route.geojson", "{\"type\": \"Point\"}\n", false, true},
                      StoredFileCase{"app.js", "console.log(1)\n", false, false},
                      StoredFileCase{"disguised.json", "#!/bin/sh\necho hi\n", false, false},
                      StoredFileCase{"photo-exec.png", pngSignature, true, false},
                      StoredFileCase{"x.desktop", "[Desktop Entry]\nExec=rm -rf ~\n", false, false},
                      StoredFileCase{"entry.txt", "[Desktop Entry]\nType=Application\nExec=true\n", false, false},
                      StoredFileCase{"run.sh", "echo hi\n", false, false},
                      StoredFileCase{"readme.txt", "#!/bin/sh\necho hi\n", false, false},
                      StoredFileCase{"tool.py", "print(1)\n", false, false},
                      StoredFileCase{"setup.exe", "MZ\x90\x00", false, false},
                      StoredFileCase{"program", QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(64, '\0'),
                                     false, false}));

TEST(OpenFile, FoldersLinksToProgramsAndMissingFilesAreRefused)
{
    const QString program = writeTempFile(QStringLiteral("launcher.desktop"), "[Desktop Entry]\nExec=true\n");
    const QString link = TestEnvironment::tempDir() + QStringLiteral("/harmless.jpg");
    // Must succeed, or the next check would pass merely because the file is missing.
    ASSERT_TRUE(QFile::link(program, link));
    // The link's .jpg name does not help: what it points to is a desktop entry.
    EXPECT_FALSE(Workspace::isOpenableFile(link));
    EXPECT_FALSE(Workspace::isOpenableFile(TestEnvironment::tempDir()));
    EXPECT_FALSE(Workspace::isOpenableFile(TestEnvironment::tempDir() + QStringLiteral("/gone.png")));
    EXPECT_FALSE(Workspace::isOpenableFile(QString()));
}

TEST(OpenFile, AnOpenableFileGoesToTheDefaultApplicationAndAProgramNever)
{
    // Set up for the file scheme before any file is opened, so the address lands in its list.
    LinkOpenRecorder recorder({QStringLiteral("file")});
    const QString photo = writeTempFile(QStringLiteral("opened.png"), pngSignature);
    const QString script = writeTempFile(QStringLiteral("refused.sh"), "echo hi\n");
    EXPECT_TRUE(Workspace::openFile(photo));
    EXPECT_FALSE(Workspace::openFile(script));
    // One entry after two calls shows that the script was not passed on; the size is asserted
    // because first() needs a list that is not empty.
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.first(), QUrl::fromLocalFile(photo));
}

} // namespace
