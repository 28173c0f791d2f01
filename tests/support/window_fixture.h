#pragma once

// The application's window over the fakes, as a UI test drives it: a whole
// state graph over real services, the engine attached to it as the
// application's is (a QML warning fails the test), the window once loaded,
// and the ways a test finds, presses, clicks and waits.

#include "support/browser_fixture.h"
#include "support/quick_support.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace tarnwick::test {

// A fake adb of the window's own. Named as a base before WindowFixture, so it
// is made before the graph and goes only after the window and the graph.
struct OwnFakeAdb {
    FakeAdb fake;
};

class WindowFixture {
public:
    explicit WindowFixture(const QString &adbPath = FakeAdb::executable(), const QString &prefsFile = {})
        : graph(adbPath, prefsFile)
    {
    }
    // As the application does before its window goes.
    ~WindowFixture()
    {
        bool ended = false;
        app::windDown(graph.container, [&ended] { ended = true; });
        QTest::qWaitFor([&ended] { return ended; }, 3000);
    }
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    // Loads the main window, or a window of the test's own; false when none came up.
    bool load(const QByteArray &qml = {})
    {
        window = engine.loadWindow(qml);
        return window != nullptr;
    }

    // Items hidden now count too (a page's parts before it has slid in).
    void findHiddenItems() { m_hiddenToo = true; }

    // The first item of that objectName in the window (shown ones only unless findHiddenItems).
    QQuickItem *item(const QString &name) const { return findItem(window->contentItem(), name, !m_hiddenToo); }
    bool shown(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    bool enabled(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isEnabled();
    }
    QString text(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }
    bool waitText(const QString &name, const QString &expected, int timeoutMs = 15000) const
    {
        const bool ok = spinUntil([&] { return text(name) == expected; }, timeoutMs);
        if (!ok)
            qWarning() << name << "is" << text(name) << "not" << expected;
        return ok;
    }

    QObject *popup(const QString &name) const { return window->findChild<QObject *>(name); }
    bool popupOpen(const QString &name) const
    {
        QObject *dialog = popup(name);
        return dialog && dialog->property("opened").toBool();
    }
    // A shown item inside a popup: its content, footer or header.
    QQuickItem *inPopup(const QString &name, const QString &part) const
    {
        QObject *dialog = popup(name);
        if (!dialog)
            return nullptr;
        for (const char *area : { "contentItem", "footer", "header" }) {
            if (QQuickItem *found = findShownItem(dialog->property(area).value<QQuickItem *>(), part))
                return found;
        }
        return nullptr;
    }

    // What a screen reader does: the press action of an enabled control.
    static bool pressItem(QQuickItem *target)
    {
        if (!target || !target->isEnabled())
            return false;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(target);
        if (!iface || !iface->actionInterface())
            return false;
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        return true;
    }
    static bool press(QQuickItem *target) { return pressItem(target); }
    // Waits for the control to be drawn, then presses it.
    bool press(const QString &name) const
    {
        if (!spinUntil([&] { return item(name) != nullptr; }, 8000))
            return false;
        return pressItem(item(name));
    }
    // A click of the mouse in the middle of the item, as a person does.
    bool clickItem(QQuickItem *target) const
    {
        if (!target)
            return false;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        return true;
    }
    bool click(QQuickItem *target) const { return clickItem(target); }
    // Waits for the item to be drawn, then clicks it.
    bool click(const QString &name) const
    {
        if (!spinUntil([&] { return item(name) != nullptr; }, 8000))
            return false;
        return clickItem(item(name));
    }
    // Keys as a person types them.
    void type(const QString &text) const
    {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(window, Qt::Key(key), modifiers);
    }

    BrowserFixture graph;
    TestEngine engine { graph.container };
    QQuickWindow *window = nullptr;

private:
    bool m_hiddenToo = false;
};

} // namespace tarnwick::test
