#pragma once

#include <QObject>
#include <functional>
#include <utility>

namespace tarnwick::state {

// Every holder of the state graph is one of these. changed() fires only when
// the published value differs from the previous one.
class HolderBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();

protected:
    // Runs onChange each time `other` publishes a new value. The connection
    // lives as long as both holders.
    void watch(HolderBase &other, std::function<void()> onChange)
    {
        connect(&other, &HolderBase::changed, this, std::move(onChange));
    }
};

// How two values of a holder are compared; specialise for values whose own
// operator== is not the right notion of "changed".
template <typename T> struct HolderEquality {
    bool operator()(const T &a, const T &b) const { return a == b; }
};

template <typename T> class ValueHolder : public HolderBase {
public:
    const T &value() const { return m_value; }

protected:
    explicit ValueHolder(T initial = T {})
        : m_value(std::move(initial))
    {
    }

    // Replaces the value; returns false (and notifies nobody) when equal.
    bool publish(T next)
    {
        if (HolderEquality<T> {}(m_value, next))
            return false;
        m_value = std::move(next);
        emit changed();
        return true;
    }

private:
    T m_value;
};

} // namespace tarnwick::state
