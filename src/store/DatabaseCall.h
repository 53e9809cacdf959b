#pragma once
#include <QString>
#include <exception>
#include <functional>

class SQLiteDatabase;

namespace DatabaseCall {

// Runs `call` on the library database and answers whether it reached it: false without a database
// (nothing is logged) and when the call threw, which logs "<failurePhrase><error>".
bool run(SQLiteDatabase *database, const QString &failurePhrase, const std::function<void(SQLiteDatabase &)> &call);

// The text logged after the failure phrase for an error a database call threw.
QString describeError(const std::exception &error);

} // namespace DatabaseCall
