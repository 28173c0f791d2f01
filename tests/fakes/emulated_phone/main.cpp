// An emulated phone for the real adb client; see README.md beside this file.
//
//   emulated_phone --phone DIR [--port N] [--address A]
//   emulated_phone tool NAME ARGS...      (the phone's own commands, for its shell)
//   emulated_phone guard PROGRAM ARGS...  (runs PROGRAM, and ends it by its pid when
//                                          this one is told to end or its parent goes)
#include "emulated_phone.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace phone {

namespace {

// ---- children, killed with the phone (also from a signal handler)
constexpr int kChildSlots = 512;
std::atomic<int> g_children[kChildSlots];

void killChildren()
{
    for (std::atomic<int> &slot : g_children) {
        const int pid = slot.load();
        if (pid > 0)
            ::kill(-pid, SIGKILL);
    }
}

void onTerminate(int)
{
    killChildren();
    ::_exit(0);
}

// ---- listeners and connections
// Descriptors are made close-on-exec as they are made where the system allows
// it; on macOS the phone's commands are started with every other descriptor
// closed (POSIX_SPAWN_CLOEXEC_DEFAULT) instead.
#if defined(__linux__)
constexpr int kCloseOnExec = SOCK_CLOEXEC;
#else
constexpr int kCloseOnExec = 0;
#endif
std::atomic<bool> g_unplugged = false;
std::mutex g_connectionsMutex;
std::vector<std::weak_ptr<Connection>> g_connections;

int openListener(const std::string &address, int port)
{
    // Never inherited by the phone's commands.
    const int fd = ::socket(AF_INET, SOCK_STREAM | kCloseOnExec, 0);
    if (fd < 0)
        return -1;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in where {};
    where.sin_family = AF_INET;
    where.sin_port = htons(uint16_t(port));
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1
        || ::bind(fd, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int boundPort(int fd)
{
    sockaddr_in where {};
    socklen_t size = sizeof where;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&where), &size);
    return ntohs(where.sin_port);
}

void serveConnection(int socket, const Phone &phone)
{
    ::fcntl(socket, F_SETFD, FD_CLOEXEC);
    const int yes = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
#if defined(SO_NOSIGPIPE)
    ::setsockopt(socket, SOL_SOCKET, SO_NOSIGPIPE, &yes, sizeof yes);
#endif
    auto connection = std::make_shared<Connection>(socket, phone);
    registerConnection(connection);
    connection->run();
}

// Accepts while the phone is plugged in; unplugged, it stops listening
// altogether, so that connecting is refused, and listens again after.
void acceptLoop(const Phone &phone, std::string address, int port, int fd)
{
    for (;;) {
        if (g_unplugged) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (fd < 0) {
            fd = openListener(address, port);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
        }
        pollfd watched { fd, POLLIN, 0 };
        if (::poll(&watched, 1, 100) <= 0)
            continue;
#if defined(__linux__)
        const int socket = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
#else
        const int socket = ::accept(fd, nullptr, nullptr);
#endif
        if (socket < 0)
            continue;
        std::thread(serveConnection, socket, std::cref(phone)).detach();
    }
}

std::string selfPath(const char *argv0)
{
    char resolved[PATH_MAX];
    if (std::strchr(argv0, '/') && ::realpath(argv0, resolved))
        return resolved;
#if defined(__linux__)
    const ssize_t size = ::readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (size > 0)
        return std::string(resolved, size_t(size));
#endif
    return argv0;
}

int usage()
{
    std::fputs("usage: emulated_phone --phone DIR [--port N] [--address 127.0.0.1]\n"
               "       emulated_phone tool NAME ARGS...\n"
               "       emulated_phone guard PROGRAM ARGS...\n",
        stderr);
    return 2;
}

std::atomic<bool> g_guardTold = false;

void onGuardSignal(int)
{
    g_guardTold = true;
}

// A private adb server must not outlive the test that started it, even one
// that crashed: the guard ends it when told to or when its parent is gone.
int guard(char *argv[])
{
    std::signal(SIGTERM, onGuardSignal);
    std::signal(SIGINT, onGuardSignal);
    const pid_t parent = ::getppid();
    const pid_t child = ::fork();
    if (child < 0)
        return 127;
    if (child == 0) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGPIPE, SIG_DFL);
        ::execvp(argv[0], argv);
        ::_exit(127);
    }
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        if (g_guardTold || ::getppid() != parent) {
            ::kill(child, SIGTERM);
            for (int i = 0; i < 40 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace

void rememberChild(int pid)
{
    for (std::atomic<int> &slot : g_children) {
        int empty = 0;
        if (slot.compare_exchange_strong(empty, pid))
            return;
    }
}

void forgetChild(int pid)
{
    for (std::atomic<int> &slot : g_children) {
        int expected = pid;
        if (slot.compare_exchange_strong(expected, 0))
            return;
    }
}

void registerConnection(const std::shared_ptr<Connection> &connection)
{
    const std::lock_guard lock(g_connectionsMutex);
    std::erase_if(g_connections, [](const std::weak_ptr<Connection> &known) { return known.expired(); });
    g_connections.push_back(connection);
}

void dropAll()
{
    const std::lock_guard lock(g_connectionsMutex);
    for (const std::weak_ptr<Connection> &known : g_connections) {
        if (const std::shared_ptr<Connection> connection = known.lock())
            connection->drop();
    }
}

int listenFor(const Phone &phone, const std::string &address, int port)
{
    // Never beyond this computer.
    if (address.rfind("127.", 0) != 0)
        return -1;
    const int fd = openListener(address, port);
    if (fd < 0)
        return -1;
    const int bound = boundPort(fd);
    std::thread(acceptLoop, std::cref(phone), address, bound, fd).detach();
    return bound;
}

// tcpip:PORT. The phone says it restarts in TCP mode and from then on also
// listens on its Wi-Fi address (from ip_addr_wlan0, when that is a loopback
// address) at that port; the connection it came over stays.
void serveTcpip(std::shared_ptr<Stream> stream, std::string port)
{
    const Phone &phone = stream->connection().phone();
    const int number = std::atoi(port.c_str());
    if (number <= 0 || number > 65535) {
        stream->write("bad port number: " + port + "\n");
        stream->finish();
        return;
    }
    stream->write("restarting in TCP mode port: " + std::to_string(number) + "\n");
    stream->finish();
    const std::string addresses = phone.read("ip_addr_wlan0").value_or("");
    const size_t inet = addresses.find("inet ");
    if (inet == std::string::npos)
        return;
    std::string address = addresses.substr(inet + 5);
    address = address.substr(0, address.find_first_of("/ \r\n"));
    static std::mutex mutex;
    static std::vector<std::string> listening;
    const std::lock_guard lock(mutex);
    const std::string key = address + ":" + std::to_string(number);
    if (std::find(listening.begin(), listening.end(), key) != listening.end())
        return;
    if (listenFor(phone, address, number) > 0)
        listening.push_back(key);
    else
        phone.log("cannot listen on " + key);
}

} // namespace phone

int main(int argc, char *argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::string executable = phone::selfPath(argv[0]);
    if (argc >= 3 && std::strcmp(argv[1], "tool") == 0) {
        const char *folder = std::getenv("EMULATED_PHONE_DIR");
        if (!folder)
            return phone::usage();
        const phone::Phone device(folder, executable);
        const int status = phone::runTool(device, std::vector<std::string>(argv + 2, argv + argc));
        std::fflush(stdout);
        return status;
    }
    if (argc >= 3 && std::strcmp(argv[1], "guard") == 0)
        return phone::guard(argv + 2);
    std::string folder;
    std::string address = "127.0.0.1";
    int port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--phone") == 0)
            folder = argv[i + 1];
        else if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--address") == 0)
            address = argv[i + 1];
        else
            return phone::usage();
    }
    if (folder.empty())
        return phone::usage();
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved))
        folder = resolved;
    static const phone::Phone device(folder, executable);
    std::signal(SIGTERM, phone::onTerminate);
    std::signal(SIGINT, phone::onTerminate);
    const int bound = phone::listenFor(device, address, port);
    if (bound < 0) {
        std::fprintf(
            stderr, "emulated phone: cannot listen on %s:%d: %s\n", address.c_str(), port, std::strerror(errno));
        return 1;
    }
    std::printf("port %d\n", bound);
    std::fflush(stdout);

    // The watcher: a phone whose owner is gone goes too; "drop" cuts every
    // connection once (the adb server connects again), "unplugged" cuts them
    // and refuses new ones while it is there.
    const pid_t parent = ::getppid();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::getppid() != parent) {
            phone::killChildren();
            return 0;
        }
        if (device.has("drop")) {
            ::unlink((folder + "/drop").c_str());
            device.log("dropped every connection");
            phone::dropAll();
        }
        const bool unplugged = device.has("unplugged");
        if (unplugged != phone::g_unplugged) {
            phone::g_unplugged = unplugged;
            if (unplugged)
                phone::dropAll();
        }
    }
}
