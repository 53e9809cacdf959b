#pragma once
#include "values/DateCoding.h"
#include "values/VeskItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>
#include <string_view>
#include <sqlite3.h>
#include <utility>

// One compiled statement of a database connection: binding, stepping and reading; finalized when it goes out of
// scope. `Failures` says what a failure throws: `prepare(message)` and `step(message)` return the owner's error
// for the engine's message, `unavailable()` the message when there is no connection.
template <typename Failures>
class SQLiteStatement
{
public:
    SQLiteStatement(sqlite3 *db, const char *sql) : m_db(db)
    {
        if (!db)
            throw Failures::prepare(Failures::unavailable());
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK || !m_statement) {
            const QString message = engineMessage();
            const int code = sqlite3_errcode(db);
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
            if constexpr (requires { Failures::prepare(message, code); })
                throw Failures::prepare(message, code);
            else
                throw Failures::prepare(message);
        }
    }
    ~SQLiteStatement() { sqlite3_finalize(m_statement); }
    SQLiteStatement(const SQLiteStatement &) = delete;
    SQLiteStatement &operator=(const SQLiteStatement &) = delete;

    // Texts are bound with their full UTF-8 length, so an embedded NUL survives.
    void bind(int index, const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        sqlite3_bind_text64(m_statement, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
    }
    void bind(int index, const std::optional<QString> &text)
    {
        if (text)
            bind(index, *text);
        else
            bindNull(index);
    }
    void bind(int index, const QUuid &id) { bind(index, uuidText(id)); }
    void bind(int index, const std::optional<QUuid> &id)
    {
        if (id)
            bind(index, *id);
        else
            bindNull(index);
    }
    void bind(int index, double value) { sqlite3_bind_double(m_statement, index, value); }
    void bindDate(int index, const QDateTime &date) { bind(index, DateCoding::secondsSince1970(date)); }
    void bindDate(int index, const std::optional<QDateTime> &date)
    {
        if (date)
            bindDate(index, *date);
        else
            bindNull(index);
    }
    void bindInt64(int index, qint64 value) { sqlite3_bind_int64(m_statement, index, value); }
    void bindInt64(int index, const std::optional<qint64> &value)
    {
        if (value)
            bindInt64(index, *value);
        else
            bindNull(index);
    }
    void bindBlob(int index, const QByteArray &bytes)
    {
        // A zero-length blob stays a blob (not NULL): the data pointer must not be null.
        static const char empty = 0;
        sqlite3_bind_blob64(m_statement, index, bytes.isEmpty() ? &empty : bytes.constData(),
                            sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    }
    void bindNull(int index) { sqlite3_bind_null(m_statement, index); }

    // Runs a write to its end.
    void requireDone()
    {
        if (const int result = sqlite3_step(m_statement); result != SQLITE_DONE)
            throw stepFailure(result);
    }
    // Steps a single-result read.
    void requireRow()
    {
        if (const int result = sqlite3_step(m_statement); result != SQLITE_ROW)
            throw stepFailure(result);
    }
    // Steps a multi-row read: true for a row, false at the end; any other result is the statement's error.
    bool nextRow()
    {
        const int result = sqlite3_step(m_statement);
        if (result == SQLITE_ROW)
            return true;
        if (result == SQLITE_DONE)
            return false;
        throw stepFailure(result);
    }
    // Steps without judging: true for a row, false for anything else.
    bool stepsToRow() { return sqlite3_step(m_statement) == SQLITE_ROW; }

    bool isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    std::optional<QString> text(int column) const
    {
        if (isNull(column))
            return std::nullopt;
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        if (!bytes)
            return std::nullopt;
        return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
    }
    // The UTF-8 bytes of a text column, valid until the next step; none where text() answers none.
    std::optional<std::string_view> textBytes(int column) const
    {
        if (isNull(column))
            return std::nullopt;
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        if (!bytes)
            return std::nullopt;
        return std::string_view(bytes, size_t(sqlite3_column_bytes(m_statement, column)));
    }
    std::optional<QUuid> uuid(int column) const
    {
        if (isNull(column))
            return std::nullopt;
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        if (!bytes)
            return std::nullopt;
        return parseUuid(QLatin1StringView(bytes, sqlite3_column_bytes(m_statement, column)));
    }
    // The kind named by a text column; none for NULL or an unknown name.
    std::optional<VeskKind> kind(int column) const
    {
        if (isNull(column))
            return std::nullopt;
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        if (!bytes)
            return std::nullopt;
        return veskKindFromRaw(std::string_view(bytes, size_t(sqlite3_column_bytes(m_statement, column))));
    }
    // Whether two columns hold the same text (both non-NULL).
    bool sameText(int a, int b) const
    {
        if (isNull(a) || isNull(b))
            return false;
        const auto *first = sqlite3_column_text(m_statement, a);
        const int firstSize = sqlite3_column_bytes(m_statement, a);
        const auto *second = sqlite3_column_text(m_statement, b);
        const int secondSize = sqlite3_column_bytes(m_statement, b);
        return first && second && firstSize == secondSize && memcmp(first, second, size_t(firstSize)) == 0;
    }
    double real(int column) const { return sqlite3_column_double(m_statement, column); }
    QDateTime date(int column) const { return DateCoding::fromSecondsSince1970(real(column)); }
    std::optional<QDateTime> optionalDate(int column) const
    {
        return isNull(column) ? std::nullopt : std::optional(date(column));
    }
    qint64 int64(int column) const { return sqlite3_column_int64(m_statement, column); }
    std::optional<qint64> optionalInt64(int column) const
    {
        return isNull(column) ? std::nullopt : std::optional(int64(column));
    }
    // The blob's bytes; empty when the value is NULL, zero-length or without data.
    std::pair<const void *, qsizetype> blob(int column) const
    {
        const void *bytes = sqlite3_column_blob(m_statement, column);
        const int size = sqlite3_column_bytes(m_statement, column);
        if (!bytes || size <= 0)
            return {nullptr, 0};
        return {bytes, size};
    }

private:
    // The owner's error for a step that gave `result`, with the engine's code where the owner keeps one.
    auto stepFailure(int result) const
    {
        if constexpr (requires { Failures::step(QString(), result); })
            return Failures::step(engineMessage(), result);
        else
            return Failures::step(engineMessage());
    }
    QString engineMessage() const
    {
        return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : Failures::unavailable();
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
};
