#include "data/adb/pseudo_terminal.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#if defined(Q_OS_MACOS)
#include <util.h>
#else
#include <pty.h>
#endif
#endif

namespace tarnwick {

#if defined(Q_OS_UNIX)

namespace {

bool setCloseOnExec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

// Moves a descriptor above the standard three: dup2 onto itself would keep
// close-on-exec set, and a closed standard stream would hand one out.
int aboveStandardStreams(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

} // namespace

std::unique_ptr<PseudoTerminal> PseudoTerminal::open(int columns)
{
    int controller = -1;
    int terminal = -1;
    struct winsize size { };
    size.ws_row = 50;
    size.ws_col = static_cast<unsigned short>(qBound(1, columns, 0xffff));
    // Raw: what the child writes reaches us unchanged, without the line
    // discipline's work on every one of adb's progress updates.
    struct termios mode { };
    ::cfmakeraw(&mode);
    if (::openpty(&controller, &terminal, nullptr, &mode, &size) != 0)
        return nullptr;
    controller = aboveStandardStreams(controller);
    terminal = aboveStandardStreams(terminal);
    const int flags = controller >= 0 ? ::fcntl(controller, F_GETFL) : -1;
    if (controller < 0 || terminal < 0 || !setCloseOnExec(controller) || !setCloseOnExec(terminal) || flags < 0
        || ::fcntl(controller, F_SETFL, flags | O_NONBLOCK) != 0) {
        if (controller >= 0)
            ::close(controller);
        if (terminal >= 0)
            ::close(terminal);
        return nullptr;
    }
    return std::unique_ptr<PseudoTerminal>(new PseudoTerminal(controller, terminal));
}

PseudoTerminal::~PseudoTerminal()
{
    closeTerminal();
    if (m_controller >= 0)
        ::close(m_controller);
}

void PseudoTerminal::attachAsStandardOutput() const
{
    if (m_terminal >= 0)
        ::dup2(m_terminal, STDOUT_FILENO);
}

void PseudoTerminal::closeTerminal()
{
    if (m_terminal >= 0)
        ::close(m_terminal);
    m_terminal = -1;
}

#else

std::unique_ptr<PseudoTerminal> PseudoTerminal::open(int)
{
    return nullptr;
}

PseudoTerminal::~PseudoTerminal() = default;
void PseudoTerminal::attachAsStandardOutput() const
{
}
void PseudoTerminal::closeTerminal()
{
}

#endif

} // namespace tarnwick
