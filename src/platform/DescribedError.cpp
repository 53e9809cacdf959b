/*
 * Picks an error's text by its dynamic type, not its static one.
 */
#include "platform/DescribedError.h"

QString describe(const std::exception &error)
{
    if (const auto *described = dynamic_cast<const DescribedError *>(&error))
        return described->description();
    return QString::fromUtf8(error.what());
}
