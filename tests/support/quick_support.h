#pragma once

#include <QQuickItem>

namespace tarnwick::test {

// The first item of that objectName under root, depth first; with
// visibleOnly, hidden ones are passed over. Items made by a Repeater are not
// QObject children of the tree they are shown in, hence the walk over items.
inline QQuickItem *findItem(QQuickItem *root, const QString &name, bool visibleOnly = false)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && (!visibleOnly || root->isVisible()))
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name, visibleOnly))
            return found;
    }
    return nullptr;
}

// The first visible item of that objectName under root.
inline QQuickItem *findShownItem(QQuickItem *root, const QString &name)
{
    return findItem(root, name, true);
}

} // namespace tarnwick::test
