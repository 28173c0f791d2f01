#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

class QQuickItem;

namespace tarnwick::test {

// Walks a shown item tree the way a screen reader and a pointer meet it, and
// returns one line per fault, naming the page and the item. A control is
// anything a person can operate: a button, check box, field, combo box,
// slider, menu or dialog, an item whose accessible role is a control's, an
// item in the Tab chain, or one whose MouseArea or TapHandler reacts to a
// press. Hidden and disabled items are passed over.
struct AccessibilityWalker {
    QString page;
    // On Qt before 6.5 the press action of a Qt Quick control runs nothing
    // unless the item handles Accessible.onPressAction (or onToggleAction).
    bool checkActions = true;
    // Hit targets of at least 24 × 24.
    bool checkSizes = true;

    // Controls without an accessible name or without the action that operates
    // them; lists, dialogs and progress indicators without a name; checkable
    // controls whose role or state does not say they are checked; list rows
    // that hide whether they are selected; targets smaller than 24 × 24.
    QStringList problems(QQuickItem *root) const;

    // Controls that overlap each other or reach outside `area` (scene
    // coordinates), and text that spills out of its box without an ellipsis.
    QStringList layoutProblems(QQuickItem *root, const QRectF &area) const;

    // "objectName (type) “text”", to find the item in the QML.
    static QString describe(QQuickItem *item);
};

// Turns the accessibility bridge on, as a running screen reader does: the
// controls then publish their roles and names.
void activateAccessibility();

} // namespace tarnwick::test
