#pragma once

#include "core/state/container.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace tarnwick {

// The holder H of the graph attached to the engine, handed to QML as the
// singleton `name`. The container owns it and outlives every screen. Null,
// with the reason thrown in the engine, when no graph is attached or H
// cannot be built.
template <typename H> H *qmlSingleton(QQmlEngine *engine, const char *name)
{
    state::Container *container = state::Container::attachedTo(engine);
    if (!container) {
        engine->throwError(QString::fromLatin1(name) + QStringLiteral(" needs the state graph attached to the engine"));
        return nullptr;
    }
    try {
        H *holder = &container->get<H>();
        QJSEngine::setObjectOwnership(holder, QJSEngine::CppOwnership);
        return holder;
    } catch (...) {
        engine->throwError(errorText(std::current_exception()));
        return nullptr;
    }
}

} // namespace tarnwick
