/*
 * Moves whole elements between the drawn list and the redo list. Undo and redo both work on the
 * list ends, so each exactly reverses the other. Look-ups scan from the front by id, and a pointer
 * from find refers into the list itself, so it must not be kept across a change.
 */
#include "editing/MarkupHistory.h"

namespace editing {

void MarkupHistory::appendElement(const VeskMarkupElement &element)
{
    m_elements.append(element);
    m_redoStack.clear();
}

bool MarkupHistory::undo()
{
    if (m_elements.isEmpty())
        return false;
    m_redoStack.append(m_elements.takeLast());
    return true;
}

bool MarkupHistory::redo()
{
    if (m_redoStack.isEmpty())
        return false;
    m_elements.append(m_redoStack.takeLast());
    return true;
}

bool MarkupHistory::remove(const QUuid &id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return false;
    // Assigning a new list drops whatever was undone before. Removing B from A, B, C leaves A, C,
    // and a redo then gives A, C, B.
    m_redoStack = {m_elements.takeAt(index)};
    return true;
}

void MarkupHistory::clear()
{
    m_elements.clear();
    m_redoStack.clear();
}

qsizetype MarkupHistory::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_elements.size(); ++i)
        if (m_elements.at(i).id == id)
            return i;
    return -1;
}

const VeskMarkupElement *MarkupHistory::find(const QUuid &id) const
{
    const qsizetype index = indexOf(id);
    return index < 0 ? nullptr : &m_elements.at(index);
}

void MarkupHistory::replace(qsizetype index, const VeskMarkupElement &element)
{
    if (index >= 0 && index < m_elements.size())
        m_elements[index] = element;
}

} // namespace editing
