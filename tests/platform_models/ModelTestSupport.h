#pragma once
#include "platform/ModelFiles.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QString>
#include <QtEndian>
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

// A model file made by scripts/fetch-models. Missing: the test is skipped with the reason, except in CI, where
// the fetch always runs and a missing file is a failure.
#define REQUIRE_MODEL_FILE(variable, fileName)                                                                  \
    const QString variable = ModelFiles::locate(QStringLiteral(fileName));                                      \
    if (variable.isEmpty()) {                                                                                   \
        if (qEnvironmentVariable("CI") == QLatin1String("true"))                                                \
            FAIL() << "model file " << fileName << " is missing; scripts/fetch-models must run before the tests"; \
        GTEST_SKIP() << "model file " << fileName << " is missing: run scripts/fetch-models";                  \
    }

inline double cosine(const std::vector<double> &a, const std::vector<double> &b)
{
    double dot = 0, sa = 0, sb = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        dot += a[i] * b[i];
        sa += a[i] * a[i];
        sb += b[i] * b[i];
    }
    return sa > 0 && sb > 0 ? dot / std::sqrt(sa * sb) : 0;
}

// Numbers of a golden file's line, separated by white space.
inline std::vector<double> numbersOf(const QString &line)
{
    std::vector<double> values;
    for (const QString &part : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        values.push_back(part.toDouble());
    return values;
}

// A model file's bytes with the little-endian 32-bit header field at `offset` set to `value`.
inline QByteArray withField(QByteArray bytes, int offset, quint32 value)
{
    qToLittleEndian(value, bytes.data() + offset);
    return bytes;
}

// Writes `bytes` as the model file `name` in the test's temporary folder; its path, or empty when it cannot be written.
inline QString writtenModelFile(const QString &name, const QByteArray &bytes)
{
    const QString path = TestEnvironment::tempDir() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

inline QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
