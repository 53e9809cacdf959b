#include "capture/ImportedFile.h"

#include "capture/CaptureText.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QMimeDatabase>
#include <QRegularExpression>

namespace {
const QStringList &imageExtensions()
{
    static const QStringList extensions{"png", "jpg", "jpeg", "heic", "heif", "gif", "tif", "tiff", "bmp", "webp"};
    return extensions;
}
} // namespace

bool mimeTypeConforms(const QString &mimeType, const QString &ancestor)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType);
    if (!type.isValid())
        return mimeType == ancestor;
    if (ancestor.endsWith(QLatin1String("/*"))) {
        const QString prefix = ancestor.chopped(1);
        if (type.name().startsWith(prefix))
            return true;
        for (const QString &parent : type.allAncestors())
            if (parent.startsWith(prefix))
                return true;
        return false;
    }
    return type.inherits(ancestor);
}

ImportedFile ImportedFile::read(const QString &copyPath, const QString &sourceName)
{
    ImportedFile file;
    file.sourceName = sourceName;
    file.copyPath = copyPath;
    const QFileInfo info(copyPath);
    if (!info.exists())
        return file;
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(info);
    if (type.isValid()) {
        file.typeIdentifier = type.name();
        file.contentType = type.name();
    }
    file.localizedName = info.fileName();
    if (info.isFile())
        file.size = info.size();
    const QDateTime birth = info.birthTime();
    if (birth.isValid())
        file.created = birth;
    const QDateTime modified = info.lastModified();
    if (modified.isValid())
        file.modified = modified;
    return file;
}

bool ImportedFile::isImage() const
{
    if (contentType && mimeTypeConforms(*contentType, QStringLiteral("image/*")))
        return true;
    return imageExtensions().contains(CaptureText::pathExtension(copyPath).toLower());
}

ImportedFile::Contents ImportedFile::contents() const
{
    // HTML first: text/html also descends from text/plain.
    const QString extension = CaptureText::pathExtension(copyPath).toLower();
    if ((contentType && mimeTypeConforms(*contentType, QStringLiteral("text/html")))
        || extension == QLatin1String("html") || extension == QLatin1String("htm"))
        return Contents::html;
    if (contentType && mimeTypeConforms(*contentType, QStringLiteral("text/plain")))
        return Contents::plainText;
    return Contents::none;
}

QStringList ImportedFile::searchableParts(const std::optional<QString> &fileText) const
{
    QStringList parts;
    parts << sourceName << CaptureText::pathStem(sourceName) << CaptureText::pathExtension(sourceName);
    if (localizedName)
        parts << *localizedName;
    if (typeIdentifier)
        parts << *typeIdentifier;
    if (size)
        parts << QString::number(*size) + QStringLiteral(" bytes");
    if (created)
        parts << QStringLiteral("created ") + CaptureText::abbreviatedDateTime(*created);
    if (modified)
        parts << QStringLiteral("modified ") + CaptureText::abbreviatedDateTime(*modified);
    if (fileText) {
        switch (contents()) {
        case Contents::html:
            parts << CaptureText::plainTextFromHTML(*fileText);
            if (const std::optional<QString> title = CaptureText::htmlTitle(*fileText))
                parts << *title;
            break;
        case Contents::plainText:
            parts << CaptureText::graphemePrefix(*fileText, CaptureText::pageTextLimit);
            break;
        case Contents::none:
            break;
        }
    }
    return parts;
}

QString ImportedFile::searchableText(const std::optional<QString> &fileText) const
{
    return searchableParts(fileText).join(QLatin1Char(' '));
}

std::optional<QString> ImportedFile::readContents() const
{
    if (contents() == Contents::none)
        return std::nullopt;
    return readUtf8File(copyPath);
}

std::optional<QString> readUtf8File(const QString &path)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

namespace {
QRegularExpression anyCase(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::UseUnicodePropertiesOption);
}
} // namespace

QString simplifiedVersionName(const QString &name)
{
    // Applied in this order: "version" goes whole before "ver", and "rev" also eats the start of "revision".
    static const QRegularExpression noise[] = {
        anyCase(QStringLiteral("final")),
        anyCase(QStringLiteral("fnl")),
        anyCase(QStringLiteral("absolute")),
        anyCase(QStringLiteral(R"(this\s*is\s*the\s*one)")),
        anyCase(QStringLiteral("copy")),
        anyCase(QStringLiteral(R"(draft\d*)")),
        anyCase(QStringLiteral(R"(rev\d*)")),
        anyCase(QStringLiteral(R"(version\d*)")),
        anyCase(QStringLiteral(R"(ver\d*)")),
        anyCase(QStringLiteral(R"(v\d+)")),
        anyCase(QStringLiteral(R"(\(\d+\))")),
        anyCase(QStringLiteral(R"([_\-\s]+\d+$)")),
    };
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));

    QString simplified = fullLowercase(CaptureText::lastPathComponent(CaptureText::pathStem(name)));
    for (const QRegularExpression &expression : noise)
        simplified.replace(expression, QStringLiteral(" "));
    simplified.remove(other);
    return simplified;
}

std::optional<VeskItem> findVersionSibling(const QVector<VeskItem> &items, const QString &newFileName)
{
    const QString stem = simplifiedVersionName(newFileName);
    if (stem.size() < 3)
        return std::nullopt;
    const QString extension = CaptureText::pathExtension(newFileName).toLower();
    // Simplifying only removes characters, so a title can match only when the new stem is a
    // subsequence of its lower-cased letters and digits; that cheap test spares most patterns.
    const auto mayMatch = [&stem](const QString &title) {
        const QString lower = fullLowercase(CaptureText::lastPathComponent(CaptureText::pathStem(title)));
        qsizetype next = 0;
        for (QChar c : lower) {
            if (next == stem.size())
                break;
            if (c == stem.at(next))
                ++next;
        }
        return next == stem.size();
    };
    for (const VeskItem &item : items) {
        if (!item.filePath)
            continue;
        if (CaptureText::pathExtension(*item.filePath).toLower() != extension)
            continue;
        if (mayMatch(item.title) && simplifiedVersionName(item.title) == stem)
            return item;
    }
    return std::nullopt;
}
