#include "support/accessibility_walker.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QMetaMethod>
#include <QQuickItem>
#include <functional>

namespace tarnwick::test {

namespace {

// QObject::receivers is protected; a screen reader's view needs to know
// whether a signal has a handler at all, QML handlers included. A pointer to
// it taken here applies to any QObject, where casting the object to this
// class (which it is not) would be undefined.
class SignalPeek : public QObject {
public:
    static int receiversOf(const QObject *object, const QByteArray &signature)
    {
        constexpr auto receivers = &SignalPeek::receivers;
        return (object->*receivers)(QByteArray("2" + signature).constData());
    }
};

// Whether any of the named signals of object has a handler.
bool handlesAny(const QObject *object, std::initializer_list<const char *> names)
{
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        for (const char *name : names) {
            if (method.name() == name && SignalPeek::receiversOf(object, method.methodSignature()) > 0)
                return true;
        }
    }
    return false;
}

QObject *accessibleAttached(const QObject *item)
{
    for (QObject *child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    }
    return nullptr;
}

QObject *tapHandlerOf(const QQuickItem *item)
{
    for (QObject *child : item->children()) {
        if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool()
            && handlesAny(child, { "tapped", "singleTapped", "doubleTapped", "longPressed", "pressedChanged" }))
            return child;
    }
    return nullptr;
}

bool isClickingMouseArea(const QQuickItem *item)
{
    return item->inherits("QQuickMouseArea") && item->isEnabled()
        && handlesAny(item, { "clicked", "pressed", "released", "doubleClicked", "pressAndHold" });
}

QString nameOf(QQuickItem *item)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->text(QAccessible::Name).trimmed() : QString();
}

QAccessible::Role roleOf(QQuickItem *item)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->role() : QAccessible::NoRole;
}

bool hasActionHandler(QQuickItem *item, bool checkable)
{
    QObject *attached = accessibleAttached(item);
    if (!attached)
        return false;
    return SignalPeek::receiversOf(attached, "pressAction()") > 0
        || (checkable && SignalPeek::receiversOf(attached, "toggleAction()") > 0);
}

// Whether the item says it can be checked, to Qt or to assistive tools.
bool looksCheckable(QQuickItem *item)
{
    const QObject *attached = accessibleAttached(item);
    const QAccessible::Role role = roleOf(item);
    return item->property("checkable").toBool() || (attached && attached->property("checkable").toBool())
        || role == QAccessible::CheckBox || role == QAccessible::RadioButton;
}

// What a screen reader cannot learn of the item's state: checked, selected.
QStringList stateProblems(QQuickItem *item)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
    if (!iface)
        return {};
    QStringList found;
    const QAccessible::Role role = iface->role();
    const QAccessible::State state = iface->state();
    if (looksCheckable(item)) {
        // A push button that can be checked reads as one that cannot.
        if (role != QAccessible::CheckBox && role != QAccessible::RadioButton && role != QAccessible::MenuItem)
            found << QStringLiteral("can be checked but reads as %1")
                         .arg(role == QAccessible::Button ? QStringLiteral("a push button")
                                                          : QStringLiteral("role %1").arg(int(role)));
        // A check box or radio button says by its role that it can be checked.
        const bool roleSaysCheckable = role == QAccessible::CheckBox || role == QAccessible::RadioButton;
        const QVariant checked = item->property("checked");
        if (!(state.checkable || roleSaysCheckable) || (checked.isValid() && checked.toBool() != bool(state.checked)))
            found << QStringLiteral("does not expose whether it is checked");
    }
    const QVariant selected = item->property("selected");
    if (role == QAccessible::ListItem && selected.typeId() == QMetaType::Bool
        && selected.toBool() != bool(state.selected))
        found << QStringLiteral("does not expose whether it is selected");
    return found;
}

// Progress bars and spinners say what is busy.
bool isProgressRole(QAccessible::Role role)
{
    return role == QAccessible::ProgressBar || role == QAccessible::Indicator || role == QAccessible::Animation;
}

bool isControlRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::Link:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::EditableText:
        return true;
    default:
        return false;
    }
}

bool isTextInput(const QQuickItem *item)
{
    return item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// What kind of thing a person meets in the item, as far as naming goes.
enum class Kind { none, control, field, container };

Kind kindOf(QQuickItem *item)
{
    if (item->inherits("QQuickPopupItem") || item->inherits("QQuickItemView") || item->inherits("QQuickPage")
        || item->inherits("QQuickProgressBar") || item->inherits("QQuickBusyIndicator"))
        return Kind::container;
    if (isTextInput(item))
        return (!item->property("readOnly").toBool() || item->activeFocusOnTab()) ? Kind::field : Kind::none;
    if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") || item->inherits("QQuickSlider")
        || item->inherits("QQuickSpinBox") || item->inherits("QQuickRangeSlider") || item->inherits("QQuickDial")
        || isClickingMouseArea(item) || tapHandlerOf(item))
        return Kind::control;
    const QAccessible::Role role = roleOf(item);
    if (role == QAccessible::EditableText)
        return Kind::field;
    if (isControlRole(role))
        return Kind::control;
    if (role == QAccessible::List || role == QAccessible::Dialog || role == QAccessible::PopupMenu
        || isProgressRole(role))
        return Kind::container;
    if (item->activeFocusOnTab())
        return Kind::control;
    return Kind::none;
}

bool shown(const QQuickItem *item)
{
    return item->isVisible() && item->opacity() > 0;
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The part of an item that is on screen: scrolled content is clipped away.
QRectF shownPart(const QQuickItem *item)
{
    QRectF rect = sceneRect(item);
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (p->clip())
            rect = rect.intersected(sceneRect(p));
    }
    return rect;
}

bool related(const QQuickItem *a, const QQuickItem *b)
{
    for (const QQuickItem *p = a; p; p = p->parentItem()) {
        if (p == b)
            return true;
    }
    for (const QQuickItem *p = b; p; p = p->parentItem()) {
        if (p == a)
            return true;
    }
    return false;
}

void walk(QQuickItem *item, const std::function<void(QQuickItem *)> &visit)
{
    if (!shown(item) || item->inherits("QQuickScrollBar") || item->inherits("QQuickScrollIndicator"))
        return;
    visit(item);
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        walk(child, visit);
}

QString rectText(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

void activateAccessibility()
{
    QAccessible::setActive(true);
}

QString AccessibilityWalker::describe(QQuickItem *item)
{
    QString type = QString::fromLatin1(item->metaObject()->className());
    const qsizetype cut = type.indexOf(QLatin1String("_QML"));
    if (cut > 0)
        type.truncate(cut);
    QString text = item->property("text").toString();
    if (text.isEmpty())
        text = item->property("toolTip").toString();
    QString where;
    for (QQuickItem *p = item->parentItem(); p && where.isEmpty(); p = p->parentItem())
        where = p->objectName();
    QString line = item->objectName().isEmpty() ? QStringLiteral("(no objectName)") : item->objectName();
    line += QStringLiteral(" (%1)").arg(type);
    if (!text.isEmpty())
        line += QStringLiteral(" “%1”").arg(text.left(60));
    if (!where.isEmpty())
        line += QStringLiteral(" in %1").arg(where);
    return line;
}

QStringList AccessibilityWalker::problems(QQuickItem *root) const
{
    QStringList found;
    auto report = [&](QQuickItem *item, const QString &what) {
        found << QStringLiteral("%1: %2 %3").arg(page, describe(item), what);
    };
    walk(root, [&](QQuickItem *item) {
        if (!item->isEnabled())
            return;
        const Kind kind = kindOf(item);
        if (kind == Kind::none)
            return;
        // A MouseArea may stand in for the item it covers, which then carries the name and action.
        QQuickItem *parent = item->parentItem();
        const bool helper = item->inherits("QQuickMouseArea") && parent;
        QString name = nameOf(item);
        if (name.isEmpty() && helper)
            name = nameOf(parent);
        if (name.isEmpty())
            report(item,
                kind == Kind::container ? QStringLiteral("is not named") : QStringLiteral("has no accessible name"));
        for (const QString &fault : stateProblems(item))
            report(item, fault);
        // A splitter's handle moves by arrow keys and by dragging; it has nothing to press.
        if (kind != Kind::control || roleOf(item) == QAccessible::Separator)
            return;
        if (checkActions) {
            const bool checkable = looksCheckable(item);
            if (!hasActionHandler(item, checkable) && !(helper && hasActionHandler(parent, checkable)))
                report(item, QStringLiteral("has no press action handler"));
        }
        if (checkSizes && (item->width() < 23.5 || item->height() < 23.5)) {
            const bool coveredBigger = helper && parent->width() >= 23.5 && parent->height() >= 23.5
                && item->width() >= parent->width() - 0.5 && item->height() >= parent->height() - 0.5;
            if (!coveredBigger)
                report(
                    item, QStringLiteral("is smaller than 24 × 24 (%1 × %2)").arg(item->width()).arg(item->height()));
        }
    });
    return found;
}

QStringList AccessibilityWalker::layoutProblems(QQuickItem *root, const QRectF &area) const
{
    QStringList found;
    QList<QPair<QQuickItem *, QRectF>> controls;
    walk(root, [&](QQuickItem *item) {
        if (item->inherits("QQuickPopupItem"))
            return;
        const QRectF part = shownPart(item);
        if (part.width() < 2 || part.height() < 2)
            return; // scrolled out of its list, or a sliver at its edge
        if (item->inherits("QQuickText")) {
            const bool elides = item->property("elide").toInt() != Qt::ElideNone;
            const bool wraps = item->property("wrapMode").toInt() != 0;
            const qreal content = item->implicitWidth();
            if (!elides && !wraps && content > item->width() + 1 && !item->property("text").toString().isEmpty())
                found << QStringLiteral("%1: %2 spills out of its box (%3 of %4 px) without an ellipsis")
                             .arg(page, describe(item))
                             .arg(content)
                             .arg(item->width());
            if (!area.contains(part.adjusted(0.5, 0.5, -0.5, -0.5)))
                found
                    << QStringLiteral("%1: %2 lies outside the window (%3)").arg(page, describe(item), rectText(part));
            return;
        }
        // A splitter's handle lies over the edges of what it divides.
        const Kind kind = kindOf(item);
        if ((kind == Kind::control || kind == Kind::field) && roleOf(item) != QAccessible::Separator)
            controls.append({ item, part });
    });
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const auto &[item, rect] = controls.at(i);
        if (!area.contains(rect.adjusted(0.5, 0.5, -0.5, -0.5)))
            found << QStringLiteral("%1: %2 lies outside the window (%3)").arg(page, describe(item), rectText(rect));
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const auto &[other, otherRect] = controls.at(j);
            if (related(item, other))
                continue;
            const QRectF overlap = rect.intersected(otherRect);
            if (overlap.width() >= 1 && overlap.height() >= 1)
                found << QStringLiteral("%1: %2 overlaps %3").arg(page, describe(item), describe(other));
        }
    }
    return found;
}

} // namespace tarnwick::test
