#pragma once
#include "values/VeskItem.h"

#include <QUuid>
#include <optional>

// One occurrence of a memory on a person timeline; a copy carries an occurrence id of its own.
struct VeskTimelinePhoto
{
    VeskItem item;
    std::optional<QUuid> occurrenceID;

    QUuid id() const { return occurrenceID.value_or(item.id); }
};
