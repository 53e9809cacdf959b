#pragma once
#include <QList>

// The library's lists grow at the front: new memories come first. A list with free places before its first
// takes a new memory in place; without them, the first new memory moves the whole list into a new block.
inline constexpr qsizetype kListFrontRoom = 4096;

// A list of `size` default values with `room` free places before the first. Removing from the front only
// moves the list's start, so the places stay free until the list is copied or grows past them.
template <typename T> QList<T> listWithFrontRoom(qsizetype size, qsizetype room = kListFrontRoom)
{
    QList<T> list(room + size);
    list.remove(0, room);
    return list;
}
