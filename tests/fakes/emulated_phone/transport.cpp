// The adb transport protocol between the adb server and the phone: 24-byte
// message headers in little-endian order, the CNXN handshake (or an AUTH
// the phone never accepts), and streams opened by the host, each written by
// WRTE messages that the other side acknowledges with OKAY one at a time.
#include "emulated_phone.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace phone {

namespace {

constexpr uint32_t kCnxn = 0x4e584e43;
constexpr uint32_t kAuth = 0x48545541;
constexpr uint32_t kOpen = 0x4e45504f;
constexpr uint32_t kOkay = 0x59414b4f;
constexpr uint32_t kClse = 0x45534c43;
constexpr uint32_t kWrte = 0x45545257;

// Protocol version 1.0.1: payloads carry no checksum.
constexpr uint32_t kVersion = 0x01000001;
constexpr uint32_t kMaxPayload = 1024 * 1024;
constexpr uint32_t kAuthToken = 1;
constexpr uint32_t kAuthSignature = 2;
constexpr uint32_t kAuthPublicKey = 3;

void putLe32(char *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = char((value >> (8 * i)) & 0xff);
}

uint32_t le32(const char *at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(uint8_t(at[i])) << (8 * i);
    return value;
}

bool readFully(int fd, char *into, size_t count)
{
    while (count > 0) {
        const ssize_t got = ::recv(fd, into, count, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        count -= size_t(got);
    }
    return true;
}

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
    for (int i = 0; i < 2; ++i) {
        if (ends[i] >= 0)
            ::fcntl(ends[i], F_SETFL, ::fcntl(ends[i], F_GETFL) | O_NONBLOCK);
    }
}

bool knownService(const std::string &service)
{
    for (const char *prefix : { "shell:", "shell,", "exec:", "sync:", "tcpip:" }) {
        if (service.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

} // namespace

// ---- Stream

Stream::Stream(std::shared_ptr<Connection> connection, uint32_t localId, uint32_t remoteId)
    : m_connection(std::move(connection))
    , m_localId(localId)
    , m_remoteId(remoteId)
{
    makePipe(m_wake);
}

Stream::~Stream()
{
    for (const int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

void Stream::deliver(std::string payload)
{
    const std::lock_guard lock(m_mutex);
    if (m_closedByHost || m_finished)
        return;
    m_incoming.push_back(std::move(payload));
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], "d", 1);
    m_changed.notify_all();
}

void Stream::acknowledged()
{
    const std::lock_guard lock(m_mutex);
    m_mayWrite = true;
    m_changed.notify_all();
}

void Stream::closedByHost()
{
    const std::lock_guard lock(m_mutex);
    m_closedByHost = true;
    // Stays unread: the stream stays readable for poll() from now on.
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], "c", 1);
    m_changed.notify_all();
}

bool Stream::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_mayWrite || m_closedByHost || m_finished; });
            if (m_closedByHost || m_finished)
                return false;
            m_mayWrite = false;
        }
        const size_t count = std::min(bytes.size(), m_connection->payloadLimit());
        if (!m_connection->send(kWrte, m_localId, m_remoteId, bytes.substr(0, count)))
            return false;
        bytes.remove_prefix(count);
    }
    return true;
}

void Stream::acknowledgeTaken()
{
    char drained;
    [[maybe_unused]] const ssize_t got = ::read(m_wake[0], &drained, 1);
    m_connection->send(kOkay, m_localId, m_remoteId, {});
}

std::optional<std::string> Stream::take()
{
    std::string payload;
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_incoming.empty() || m_closedByHost || m_finished; });
        if (m_incoming.empty() || m_closedByHost)
            return std::nullopt;
        payload = std::move(m_incoming.front());
        m_incoming.pop_front();
    }
    acknowledgeTaken();
    return payload;
}

std::optional<std::string> Stream::tryTake()
{
    std::string payload;
    {
        const std::lock_guard lock(m_mutex);
        if (m_incoming.empty() || m_closedByHost)
            return std::nullopt;
        payload = std::move(m_incoming.front());
        m_incoming.pop_front();
    }
    acknowledgeTaken();
    return payload;
}

bool Stream::readExactly(char *into, size_t count)
{
    while (count > 0) {
        if (m_partialOffset >= m_partial.size()) {
            std::optional<std::string> next = take();
            if (!next)
                return false;
            m_partial = std::move(*next);
            m_partialOffset = 0;
            continue;
        }
        const size_t step = std::min(count, m_partial.size() - m_partialOffset);
        std::memcpy(into, m_partial.data() + m_partialOffset, step);
        m_partialOffset += step;
        into += step;
        count -= step;
    }
    return true;
}

bool Stream::hostClosed()
{
    const std::lock_guard lock(m_mutex);
    return m_closedByHost;
}

bool Stream::waitForClose(std::chrono::milliseconds time)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, time, [this] { return m_closedByHost; });
}

void Stream::finish()
{
    bool tell = false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        tell = !m_closedByHost;
        m_changed.notify_all();
    }
    if (tell)
        m_connection->send(kClse, m_localId, m_remoteId, {});
    m_connection->forget(m_localId);
}

// ---- Connection

Connection::Connection(int socket, const Phone &phone)
    : m_socket(socket)
    , m_phone(phone)
{
}

Connection::~Connection()
{
    ::close(m_socket);
}

bool Connection::send(uint32_t command, uint32_t arg0, uint32_t arg1, std::string_view payload)
{
    char header[24];
    uint32_t check = 0;
    if (m_version < kVersion) {
        for (const char c : payload)
            check += uint8_t(c);
    }
    putLe32(header, command);
    putLe32(header + 4, arg0);
    putLe32(header + 8, arg1);
    putLe32(header + 12, uint32_t(payload.size()));
    putLe32(header + 16, check);
    putLe32(header + 20, command ^ 0xffffffffu);
    iovec parts[2] = { { header, sizeof header }, { const_cast<char *>(payload.data()), payload.size() } };
    int count = payload.empty() ? 1 : 2;
    iovec *next = parts;
    const std::lock_guard lock(m_sendMutex);
    while (count > 0) {
        const ssize_t sent = ::writev(m_socket, next, count);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            return false;
        size_t left = size_t(sent);
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char *>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    return true;
}

void Connection::forget(uint32_t localId)
{
    const std::lock_guard lock(m_streamsMutex);
    m_streams.erase(localId);
}

void Connection::drop()
{
    ::shutdown(m_socket, SHUT_RDWR);
}

std::shared_ptr<Stream> Connection::stream(uint32_t localId)
{
    const std::lock_guard lock(m_streamsMutex);
    const auto found = m_streams.find(localId);
    return found == m_streams.end() ? nullptr : found->second;
}

void Connection::handshake()
{
    m_state = m_phone.setting("state", "device");
    if (m_state == "offline")
        return; // the host waits for an answer that never comes
    if (m_state == "unauthorized") {
        // A token to sign that no key will ever satisfy.
        std::string token(20, '\0');
        std::random_device random;
        for (char &c : token)
            c = char(random());
        send(kAuth, kAuthToken, 0, token);
        return;
    }
    m_version = std::min(m_hostVersion, kVersion);
    m_payloadLimit = std::min<size_t>(m_hostMaxData, kMaxPayload);
    m_online = true;
    m_phone.log("connected: version " + std::to_string(m_hostVersion) + ", payloads up to "
        + std::to_string(m_payloadLimit) + " bytes");
    send(kCnxn, kVersion, kMaxPayload, m_phone.banner());
}

// The host offered its public key and waits for the user to allow it: the
// phone says yes once its state is no longer "unauthorized".
void Connection::awaitConsent()
{
    std::thread([self = shared_from_this()] {
        while (self->m_phone.setting("state", "device") == "unauthorized") {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (self->m_closed)
                return;
        }
        self->handshake();
    }).detach();
}

void Connection::open(uint32_t remoteId, std::string service)
{
    while (!service.empty() && service.back() == '\0')
        service.pop_back();
    m_phone.log(service);
    // A phone without the shell protocol does not know its service names.
    const bool refused = !knownService(service) || (service.rfind("shell,", 0) == 0 && !m_phone.shellProtocol());
    if (refused) {
        send(kClse, 0, remoteId, {});
        return;
    }
    std::shared_ptr<Stream> stream;
    {
        const std::lock_guard lock(m_streamsMutex);
        const uint32_t localId = m_nextId++;
        stream = std::make_shared<Stream>(shared_from_this(), localId, remoteId);
        m_streams.emplace(localId, stream);
    }
    send(kOkay, stream->localId(), remoteId, {});
    std::thread([stream, service] {
        if (service.rfind("sync:", 0) == 0)
            serveSync(stream);
        else if (service.rfind("tcpip:", 0) == 0)
            serveTcpip(stream, service.substr(6));
        else
            serveShell(stream, service);
    }).detach();
}

void Connection::run()
{
    char header[24];
    while (readFully(m_socket, header, sizeof header)) {
        const uint32_t command = le32(header);
        const uint32_t arg0 = le32(header + 4);
        const uint32_t arg1 = le32(header + 8);
        const uint32_t length = le32(header + 12);
        if (le32(header + 20) != (command ^ 0xffffffffu) || length > 16 * kMaxPayload)
            break;
        std::string payload(length, '\0');
        if (length > 0 && !readFully(m_socket, payload.data(), length))
            break;
        if (command == kCnxn) {
            m_hostVersion = arg0;
            m_hostMaxData = arg1;
            handshake();
            continue;
        }
        if (command == kAuth) {
            // Every signature is wrong: ask again. A public key offered
            // instead waits for the user's consent.
            if (m_state == "unauthorized" && arg0 == kAuthSignature)
                handshake();
            else if (m_state == "unauthorized" && arg0 == kAuthPublicKey)
                awaitConsent();
            continue;
        }
        if (!m_online)
            continue; // nothing counts before the handshake
        if (command == kOpen) {
            open(arg0, std::move(payload));
        } else if (command == kOkay) {
            if (const std::shared_ptr<Stream> found = stream(arg1))
                found->acknowledged();
        } else if (command == kWrte) {
            if (const std::shared_ptr<Stream> found = stream(arg1))
                found->deliver(std::move(payload));
            else
                send(kClse, 0, arg0, {});
        } else if (command == kClse) {
            if (const std::shared_ptr<Stream> found = stream(arg1)) {
                found->closedByHost();
                forget(arg1);
            }
        }
    }
    m_closed = true;
    ::shutdown(m_socket, SHUT_RDWR);
    std::map<uint32_t, std::shared_ptr<Stream>> streams;
    {
        const std::lock_guard lock(m_streamsMutex);
        streams.swap(m_streams);
    }
    for (const auto &[id, stream] : streams)
        stream->closedByHost();
}

} // namespace phone
