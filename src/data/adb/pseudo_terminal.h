#pragma once

#include <memory>

namespace tarnwick {

// A pseudo-terminal pair for a child process whose output differs when it
// writes to a terminal (adb prints transfer progress only then). The terminal
// side becomes the child's standard output; the parent reads the controller
// side. Both descriptors are close-on-exec so no other child inherits them.
class PseudoTerminal {
public:
    // None when the platform or the system cannot give one.
    static std::unique_ptr<PseudoTerminal> open(int columns);
    ~PseudoTerminal();

    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // Non-blocking.
    int controller() const { return m_controller; }
    // -1 once closed.
    int terminal() const { return m_terminal; }

    // Called in the child between fork and exec: only async-signal-safe calls.
    void attachAsStandardOutput() const;

    // The parent's copy, closed once the child has its own, so that reading
    // the controller side ends when the child (and whatever it started) exits.
    void closeTerminal();

private:
    PseudoTerminal(int controller, int terminal)
        : m_controller(controller)
        , m_terminal(terminal)
    {
    }

    int m_controller = -1;
    int m_terminal = -1;
};

} // namespace tarnwick
