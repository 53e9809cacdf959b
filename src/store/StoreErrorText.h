#pragma once
#include "store/DatabaseError.h"

#include <QString>
#include <exception>

// The text after the fixed phrase of a store log line.
inline QString describeError(const std::exception &error)
{
    if (const auto *databaseError = dynamic_cast<const DatabaseError *>(&error))
        return databaseError->description();
    return QString::fromUtf8(error.what());
}
