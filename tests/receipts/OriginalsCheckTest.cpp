/*
 * Pins a prepared check of a receipts folder to the one-shot functions that answer the same
 * questions. The first test builds a small tree of files, links and folders, then asks both forms
 * about the same paths and expects equal answers. The second varies a finished receipt field by
 * field and expects the yes-or-no form to agree with whether the list of issues is empty. Fixed
 * expectations follow each comparison, since two forms that were wrong in the same way would still
 * agree.
 */
#include "receipts/VeskReceiptExporter.h"

#include "library/DatabaseTestSupport.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(OriginalsCheckTest, AnswersAsTheFullCheckForEveryKindOfPath)
{
    TestEnvironment::resetFolders();
    const QString root = TestEnvironment::tempDir() + QStringLiteral("/Ferrold/Originals");
    writeTestFile(root + QStringLiteral("/A.png"), "a");
    writeTestFile(root + QStringLiteral("/sub/B.png"), "b");
    writeTestFile(TestEnvironment::tempDir() + QStringLiteral("/outside.png"), "c");
    // The link lies inside the root while its target lies outside, so a check of the path text
    // alone would accept it; the fixed expectation below wants it refused.
    ASSERT_EQ(::symlink(QFile::encodeName(TestEnvironment::tempDir() + QStringLiteral("/outside.png")).constData(),
                        QFile::encodeName(root + QStringLiteral("/link.png")).constData()), 0);
    const QString linkedFolder = TestEnvironment::tempDir() + QStringLiteral("/linked");
    // Gives the root a second spelling: "/linked/A.png" reaches the same file as "/A.png" under
    // the root, but without the root's path prefix.
    ASSERT_EQ(::symlink(QFile::encodeName(root).constData(), QFile::encodeName(linkedFolder).constData()), 0);
    QDir().mkpath(root + QStringLiteral("/folder.png"));

    const QStringList paths = {
        root + QStringLiteral("/A.png"),
        root + QStringLiteral("/sub/B.png"),
        root + QStringLiteral("/link.png"),
        root + QStringLiteral("/missing.png"),
        root + QStringLiteral("/folder.png"),
        root + QStringLiteral("/.."),
        root + QStringLiteral("/sub/../A.png"),
        root + QStringLiteral("/../Originals/A.png"),
        linkedFolder + QStringLiteral("/A.png"),
        TestEnvironment::tempDir() + QStringLiteral("/outside.png"),
        root,
        QString(),
    };
    const VeskReceiptExporter::OriginalsCheck check(root);
    for (const QString &path : paths) {
        EXPECT_EQ(check.isUsable(path), VeskReceiptExporter::isUsableOriginal(path, root)) << path.toStdString();
    }
    EXPECT_TRUE(check.isUsable(root + QStringLiteral("/A.png")));
    EXPECT_FALSE(check.isUsable(root + QStringLiteral("/link.png")));
    EXPECT_FALSE(check.isUsable(std::nullopt));
    // A.png exists, but the folder given as root does not, and with such a root the file is
    // refused.
    EXPECT_FALSE(VeskReceiptExporter::OriginalsCheck(root + QStringLiteral("/none")).isUsable(root + QStringLiteral("/A.png")));
}

TEST(OriginalsCheckTest, HasReviewIssuesAgreesWithTheListOfIssues)
{
    TestEnvironment::resetFolders();
    const QString root = TestEnvironment::tempDir() + QStringLiteral("/Originals");
    writeTestFile(root + QStringLiteral("/kept.pdf"), "%PDF");
    VeskReceipt complete;
    complete.id = QUuid::createUuid();
    complete.merchant = QStringLiteral("Shop");
    complete.purchaseDate = DatabaseTesting::utc(2026, 1, 1);
    complete.totalCents = 100;
    complete.classification = VeskReceipt::Classification::business;
    complete.needsReview = false;
    complete.originalFilePath = root + QStringLiteral("/kept.pdf");

    QVector<VeskReceipt> variants = {complete};
    VeskReceipt changed = complete;
    changed.needsReview = true;
    variants << changed;
    changed = complete;
    changed.classification = VeskReceipt::Classification::unclassified;
    variants << changed;
    changed = complete;
    changed.merchant = QStringLiteral("  ");
    variants << changed;
    changed = complete;
    changed.purchaseDate.reset();
    variants << changed;
    changed = complete;
    changed.totalCents.reset();
    variants << changed;
    // Builds on the previous variant instead of starting again from the complete record, so this
    // one is a service receipt that also lacks a total.
    changed.receiptType = VeskReceipt::ReceiptType::service;
    variants << changed;
    changed = complete;
    changed.originalFilePath = root + QStringLiteral("/gone.pdf");
    variants << changed;

    const VeskReceiptExporter::OriginalsCheck check(root);
    for (qsizetype i = 0; i < variants.size(); ++i) {
        EXPECT_EQ(VeskReceiptExporter::hasReviewIssues(variants[i], check),
                  !VeskReceiptExporter::reviewIssues(variants[i], root).isEmpty())
            << i;
    }
    EXPECT_FALSE(VeskReceiptExporter::hasReviewIssues(complete, check));
}
