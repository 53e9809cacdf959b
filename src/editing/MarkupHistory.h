#pragma once
#include "editing/VeskMarkupElement.h"

#include <QList>
#include <QUuid>
#include <optional>

namespace editing {

// The markup in drawing order (the last topmost) and the elements redo can bring back (the last
// first). Undo and redo move whole elements between the ends of the two lists; changing an element
// in place records nothing.
class MarkupHistory
{
public:
    const QList<VeskMarkupElement> &elements() const { return m_elements; }
    const QList<VeskMarkupElement> &redoStack() const { return m_redoStack; }

    // The only way a new element enters: on top, and nothing is left to redo.
    void appendElement(const VeskMarkupElement &element);
    // Each answers whether anything moved.
    bool undo();
    bool redo();
    // Takes the element out and makes it the only entry redo can bring back (on top).
    bool remove(const QUuid &id);
    void clear();

    // Index of the first element with the id, or -1.
    qsizetype indexOf(const QUuid &id) const;
    const VeskMarkupElement *find(const QUuid &id) const;
    // A move or reshape: the element at `index` in its new form, history untouched.
    void replace(qsizetype index, const VeskMarkupElement &element);

private:
    QList<VeskMarkupElement> m_elements;
    QList<VeskMarkupElement> m_redoStack;
};

} // namespace editing
