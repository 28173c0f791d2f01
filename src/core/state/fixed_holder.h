#pragma once

#include "core/errors/errors.h"
#include "core/state/holder.h"

#include <memory>

namespace tarnwick::state {

// A holder whose value main opens and hands over at start. Asking one that was
// never given fails with "{name} must be overridden".
template <typename S> class FixedHolder : public HolderBase {
public:
    FixedHolder(QString name, std::shared_ptr<S> service)
        : m_name(std::move(name))
        , m_service(std::move(service))
    {
    }

    S &value() const
    {
        if (!m_service)
            throw AppException(m_name + QStringLiteral(" must be overridden"));
        return *m_service;
    }

    const std::shared_ptr<S> &shared() const
    {
        value();
        return m_service;
    }

private:
    QString m_name;
    std::shared_ptr<S> m_service;
};

} // namespace tarnwick::state
