#include "core/state/container.h"

#include <QVariant>

namespace tarnwick::state {

namespace {
constexpr const char *kAttachedProperty = "_tarnwick_container";
}

Container::Container(QObject *parent)
    : QObject(parent)
{
}

Container::~Container()
{
    while (!m_owned.empty())
        m_owned.pop_back();
}

QObject &Container::adopt(std::type_index key, std::unique_ptr<QObject> holder)
{
    QObject &ref = *holder;
    m_index.emplace(key, holder.get());
    m_owned.push_back(std::move(holder));
    return ref;
}

void Container::attachTo(QObject *host)
{
    host->setProperty(kAttachedProperty, QVariant::fromValue(static_cast<QObject *>(this)));
}

Container *Container::attachedTo(const QObject *host)
{
    if (!host)
        return nullptr;
    return qobject_cast<Container *>(host->property(kAttachedProperty).value<QObject *>());
}

} // namespace tarnwick::state
