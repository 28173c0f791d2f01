#pragma once

#include "app/app_setup.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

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

// The engine of a test window, attached to the state graph as the
// application's is. A QML warning fails the test once the engine goes.
class TestEngine : public QQmlApplicationEngine {
public:
    explicit TestEngine(state::Container &container)
    {
        app::prepareEngine(*this, container);
        QObject::connect(this, &QQmlEngine::warnings, this, [this](const QList<QQmlError> &list) {
            for (const QQmlError &warning : list)
                m_warnings << warning.toString();
        });
    }
    ~TestEngine() override { QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n'))); }

    // Loads the main window, or a window of its own, and returns it.
    QQuickWindow *loadWindow(const QByteArray &qml = {})
    {
        if (qml.isEmpty())
            load(app::mainQmlUrl());
        else
            loadData(qml, QUrl(QStringLiteral("qrc:/test/Window.qml")));
        return rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(rootObjects().first());
    }

private:
    QStringList m_warnings;
};

} // namespace tarnwick::test
