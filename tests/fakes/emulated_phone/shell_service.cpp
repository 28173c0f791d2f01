// shell: and exec: streams. The command line runs as the phone runs it, in a
// POSIX shell where the commands are toybox's (Android's command set) over
// the phone's folder, and the phone's own getprop, pm, ip and df are this
// program's tools. How the output travels depends on the request:
//
//   shell,v2,...:CMD  the shell protocol: standard output, standard error and
//                     the exit code in packets of their own
//   shell:CMD         no protocol: both streams mixed on the stream; on a phone
//                     without the shell protocol (an old one) through a
//                     terminal, so lines end in CR LF
//   exec:CMD          both streams mixed, bytes as the command wrote them
#include "emulated_phone.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace phone {

namespace {

enum class Mode { protocol, mixed, terminal, exec };

// Shell protocol packet ids.
constexpr char kStdin = 0;
constexpr char kStdout = 1;
constexpr char kStderr = 2;
constexpr char kExit = 3;
constexpr char kCloseStdin = 4;

// Arguments that are absolute paths are moved into the phone's folder before
// a command sees them; "cd" moves the same way. $1 is the command line.
const char kPrelude[] = R"sh(
__phone_path() {
    case $1 in
        /*) __p=$PHONE_ROOT$1 ;;
        *) __p=$1 ;;
    esac
}
__phone_run() {
    __phone_command=$1
    shift
    __phone_n=$#
    while [ "$__phone_n" -gt 0 ]; do
        __phone_path "$1"
        shift
        set -- "$@" "$__p"
        __phone_n=$((__phone_n - 1))
    done
    "$PHONE_TOYBOX" "$__phone_command" "$@"
}
for __phone_a in $PHONE_APPLETS; do
    eval "$__phone_a() { __phone_run $__phone_a \"\$@\"; }"
done
for __phone_a in getprop pm ip df am content; do
    eval "$__phone_a() { \"\$PHONE_TOOLS\" tool $__phone_a \"\$@\"; }"
done
cd() {
    __phone_path "${1:-/}"
    command cd "$__p"
}
command cd "$PHONE_ROOT"
eval "$1"
)sh";

const char kApplets[] = "ls stat mkdir mv rm rmdir cp ln touch cat head tail wc du find readlink realpath chmod "
                        "basename dirname md5sum sha1sum sha256sum truncate sleep date id grep sed sort cut uniq "
                        "xargs tee od xxd mktemp test";

std::string toybox()
{
    static const std::string path = [] {
        const char *variable = std::getenv("PATH");
        std::string folders = variable ? variable : "/usr/bin:/bin";
        size_t start = 0;
        while (start <= folders.size()) {
            size_t end = folders.find(':', start);
            if (end == std::string::npos)
                end = folders.size();
            const std::string candidate = folders.substr(start, end - start) + "/toybox";
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            start = end + 1;
        }
        return std::string();
    }();
    return path;
}

struct Child {
    int pid = -1;
    int input = -1;
    int output = -1;
    int errors = -1; // -1 when mixed into output
};

void makePipe(int ends[2])
{
#if defined(__APPLE__)
    if (::pipe(ends) == 0) {
        ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    }
#else
    if (::pipe2(ends, O_CLOEXEC) != 0)
        ends[0] = ends[1] = -1;
#endif
}

std::optional<Child> spawn(const Phone &phone, const std::string &command, bool mixed)
{
    int in[2];
    int out[2];
    int err[2] = { -1, -1 };
    makePipe(in);
    makePipe(out);
    if (!mixed)
        makePipe(err);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, mixed ? out[1] : err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    posix_spawnattr_setflags(&attributes, flags);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);

    // The phone's commands and nothing else: PATH names a folder that is not there.
    std::vector<std::string> environment;
    for (char **variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "PATH=", 5) != 0)
            environment.emplace_back(*variable);
    }
    environment.push_back("PATH=" + phone.root() + "/system/bin");
    environment.push_back("PHONE_ROOT=" + phone.root());
    environment.push_back("PHONE_TOYBOX=" + toybox());
    environment.push_back("PHONE_APPLETS=" + std::string(kApplets));
    environment.push_back("PHONE_TOOLS=" + phone.executable());
    environment.push_back("EMULATED_PHONE_DIR=" + phone.folder());
    std::vector<char *> envp;
    for (std::string &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string shell = "/bin/sh";
    std::string name = "sh";
    std::string dashC = "-c";
    std::string prelude = kPrelude;
    std::string line = command;
    char *argv[] = { name.data(), dashC.data(), prelude.data(), name.data(), line.data(), nullptr };

    pid_t pid = -1;
    const int failed = posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    if (!mixed)
        ::close(err[1]);
    if (failed != 0) {
        ::close(in[1]);
        ::close(out[0]);
        if (!mixed)
            ::close(err[0]);
        return std::nullopt;
    }
    rememberChild(pid);
    return Child { pid, in[1], out[0], mixed ? -1 : err[0] };
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

std::string packet(char id, std::string_view data)
{
    std::string bytes(5, '\0');
    bytes[0] = id;
    const uint32_t size = uint32_t(data.size());
    for (int i = 0; i < 4; ++i)
        bytes[1 + i] = char((size >> (8 * i)) & 0xff);
    bytes.append(data);
    return bytes;
}

// What the host writes to the command's standard input: raw bytes, or shell
// protocol packets (stdin data, the end of it, window sizes).
class Input {
public:
    Input(Mode mode, int &fd)
        : m_protocol(mode == Mode::protocol)
        , m_fd(fd)
    {
    }

    void take(const std::string &payload)
    {
        if (!m_protocol) {
            pass(payload);
            return;
        }
        m_buffer += payload;
        while (m_buffer.size() >= 5) {
            uint32_t size = 0;
            for (int i = 0; i < 4; ++i)
                size |= uint32_t(uint8_t(m_buffer[1 + i])) << (8 * i);
            if (m_buffer.size() < 5 + size)
                return;
            const char id = m_buffer[0];
            if (id == kStdin)
                pass(std::string_view(m_buffer).substr(5, size));
            else if (id == kCloseStdin)
                closeFd(m_fd);
            m_buffer.erase(0, 5 + size);
        }
    }

private:
    void pass(std::string_view bytes)
    {
        while (m_fd >= 0 && !bytes.empty()) {
            const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                closeFd(m_fd);
                return;
            }
            bytes.remove_prefix(size_t(written));
        }
    }

    bool m_protocol;
    int &m_fd;
    std::string m_buffer;
};

std::string crlf(std::string_view text)
{
    std::string converted;
    converted.reserve(text.size());
    for (const char c : text) {
        if (c == '\n')
            converted += '\r';
        converted += c;
    }
    return converted;
}

void run(const std::shared_ptr<Stream> &stream, Mode mode, const std::string &command)
{
    const Phone &phone = stream->connection().phone();
    // A phone slow to answer.
    if (const std::optional<std::string> late = phone.forCommand("late", command)) {
        if (stream->waitForClose(std::chrono::milliseconds(std::atoll(late->c_str())))) {
            stream->finish();
            return;
        }
    }
    std::optional<Child> child = spawn(phone, command, mode != Mode::protocol);
    if (!child) {
        const std::string said = "emulated phone: cannot start /bin/sh\n";
        stream->write(mode == Mode::protocol ? packet(kStderr, said) + packet(kExit, "\x7f") : said);
        stream->finish();
        return;
    }
    Input input(mode, child->input);
    PathRewriter outputPaths(phone.root());
    PathRewriter errorPaths(phone.root());
    const auto forward = [&](char id, std::string text) {
        if (text.empty())
            return true;
        if (mode == Mode::terminal)
            text = crlf(text);
        return stream->write(mode == Mode::protocol ? packet(id, text) : text);
    };
    bool hostGone = false;
    char buffer[64 * 1024];
    while (!hostGone && (child->output >= 0 || child->errors >= 0)) {
        pollfd watched[3]
            = { { stream->wakeFd(), POLLIN, 0 }, { child->output, POLLIN, 0 }, { child->errors, POLLIN, 0 } };
        if (::poll(watched, 3, -1) < 0 && errno != EINTR)
            break;
        if (watched[0].revents) {
            while (std::optional<std::string> payload = stream->tryTake())
                input.take(*payload);
            hostGone = stream->hostClosed();
        }
        for (int i = 1; i <= 2 && !hostGone; ++i) {
            int &fd = i == 1 ? child->output : child->errors;
            if (fd < 0 || !(watched[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            PathRewriter &paths = i == 1 ? outputPaths : errorPaths;
            if (count <= 0) {
                closeFd(fd);
                hostGone = !forward(i == 1 ? kStdout : kStderr, paths.finish());
                continue;
            }
            hostGone = !forward(i == 1 ? kStdout : kStderr, paths.feed(std::string_view(buffer, size_t(count))));
        }
    }
    if (hostGone) // the client went away: so does the command
        ::kill(-child->pid, SIGKILL);
    closeFd(child->input);
    closeFd(child->output);
    closeFd(child->errors);
    int status = 0;
    while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) { }
    forgetChild(child->pid);
    if (hostGone) {
        phone.log("closed by the host: " + command);
        stream->finish();
        return;
    }
    // A phone still at work after its output (a search in a large tree).
    if (const std::optional<std::string> linger = phone.forCommand("linger", command)) {
        if (stream->waitForClose(std::chrono::seconds(std::atoll(linger->c_str())))) {
            phone.log("closed by the host: " + command);
            stream->finish();
            return;
        }
    }
    if (mode == Mode::protocol)
        stream->write(packet(kExit, std::string(1, char(exitCodeOf(status) & 0xff))));
    stream->finish();
}

} // namespace

void serveShell(std::shared_ptr<Stream> stream, std::string service)
{
    const Phone &phone = stream->connection().phone();
    Mode mode = phone.shellProtocol() ? Mode::mixed : Mode::terminal;
    std::string command;
    if (service.rfind("exec:", 0) == 0) {
        mode = Mode::exec;
        command = service.substr(5);
    } else {
        const size_t colon = service.find(':');
        command = service.substr(colon + 1);
        // "shell,v2,TERM=xterm,raw:ls": the arguments before the colon.
        const std::string arguments = service.substr(0, colon);
        size_t start = 0;
        while (start < arguments.size()) {
            size_t end = arguments.find(',', start);
            if (end == std::string::npos)
                end = arguments.size();
            if (arguments.compare(start, end - start, "v2") == 0)
                mode = Mode::protocol;
            start = end + 1;
        }
    }
    if (command.empty()) {
        // An interactive shell is not emulated.
        const std::string said = "emulated phone: an interactive shell is not emulated\n";
        stream->write(mode == Mode::protocol ? packet(kStderr, said) + packet(kExit, "\x01") : said);
        stream->finish();
        return;
    }
    run(stream, mode, command);
}

} // namespace phone
