#pragma once
#include "values/VeskItem.h"
#include "support/TestEnvironment.h"

#include <QImage>
#include <gtest/gtest.h>

// An image memory whose file is a 200 x 100 PNG in the test's own folder.
inline VeskItem editedPictureItem()
{
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString path = TestEnvironment::tempDir() + QStringLiteral("/picture.png");
    EXPECT_TRUE(picture.save(path, "PNG"));
    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = QStringLiteral("Picture");
    item.kind = VeskKind::image;
    item.filePath = path;
    return item;
}
