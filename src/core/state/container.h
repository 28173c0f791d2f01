#pragma once

#include "core/errors/errors.h"

#include <QObject>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarnwick::state {

// The application-wide graph of named holders. A holder type H provides
//     static std::unique_ptr<H> create(Container &);
// and is built the first time somebody asks for it, then kept until the
// container goes away. Values that are given at start (services opened by
// main, test doubles) are installed with provide() before first use.
// Only ever touched from the interface thread.
class Container : public QObject {
    Q_OBJECT
public:
    explicit Container(QObject *parent = nullptr);
    ~Container() override;

    template <typename H> H &get()
    {
        const std::type_index key(typeid(H));
        if (auto it = m_index.find(key); it != m_index.end())
            return static_cast<H &>(*it->second);
        if (m_building.contains(key))
            throw AppException(
                QStringLiteral("cyclic dependency while building ") + QString::fromUtf8(typeid(H).name()));
        m_building.insert(key);
        std::unique_ptr<H> holder;
        try {
            holder = H::create(*this);
        } catch (...) {
            m_building.erase(key);
            throw;
        }
        m_building.erase(key);
        return static_cast<H &>(adopt(key, std::move(holder)));
    }

    // Installs a ready-made holder; replaces nothing that was already built.
    template <typename H> H &provide(std::unique_ptr<H> holder)
    {
        const std::type_index key(typeid(H));
        if (m_index.contains(key))
            throw AppException(QStringLiteral("holder already built: ") + QString::fromUtf8(typeid(H).name()));
        return static_cast<H &>(adopt(key, std::move(holder)));
    }

    template <typename H> bool isBuilt() const { return m_index.contains(std::type_index(typeid(H))); }

    // The container attached to a host object (the QML engine), so QML
    // singletons can find the graph of the engine that creates them.
    void attachTo(QObject *host);
    static Container *attachedTo(const QObject *host);

private:
    QObject &adopt(std::type_index key, std::unique_ptr<QObject> holder);

    std::unordered_map<std::type_index, QObject *> m_index;
    std::unordered_set<std::type_index> m_building;
    // Creation order; destroyed in reverse so watchers go before what they watch.
    std::vector<std::unique_ptr<QObject>> m_owned;
};

} // namespace tarnwick::state
