// The emulated phone: an adb daemon over TCP for the real adb server, with
// the phone's commands run by toybox over a folder. See README.md beside it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace phone {

// ---- the phone's folder: its file system, its settings and its faults
class Phone {
public:
    // Makes the file system's standard folders when they are missing.
    Phone(std::string folder, std::string executable);

    const std::string &folder() const { return m_folder; }
    // The folder that is the phone's "/".
    const std::string &root() const { return m_root; }
    // This program, for the phone's own commands (getprop, pm, ip, df).
    const std::string &executable() const { return m_executable; }

    bool has(const std::string &relative) const;
    std::optional<std::string> read(const std::string &relative) const;
    // The file's first line without surrounding blanks, or the fallback.
    std::string setting(const std::string &relative, const std::string &fallback = {}) const;
    long long number(const std::string &relative, long long fallback) const;
    // The setting filed under the command's first two words, else its first
    // word, in the folder `kind` ("late", "linger"); none when neither is there.
    std::optional<std::string> forCommand(const std::string &kind, const std::string &command) const;

    // Where a phone path is on this computer (".." never climbs above "/").
    std::string hostPath(std::string_view phonePath) const;

    // One line for the log of what the phone was asked ("log" in the folder).
    void log(std::string_view line) const;

    // What the phone tells the adb server about itself in its CNXN.
    std::string banner() const;
    bool shellProtocol() const { return !has("no_shell_protocol"); }

private:
    std::string m_folder;
    std::string m_root;
    std::string m_executable;
};

// Turns the host's folder names back into phone paths in a stream of output,
// across any cut into pieces: "{root}/x" becomes "/x", "{root}" alone "/".
class PathRewriter {
public:
    explicit PathRewriter(const std::string &root);
    std::string feed(std::string_view bytes);
    std::string finish();

private:
    std::string rewrite(bool last);
    std::vector<std::string> m_forms; // the root as written, and as `ls -b` escapes it
    std::string m_pending;
};

class Connection;

// One stream of the adb protocol, from the host's OPEN to a CLSE. The reader
// thread of the connection feeds it; one service thread works it.
class Stream {
public:
    Stream(std::shared_ptr<Connection> connection, uint32_t localId, uint32_t remoteId);
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    uint32_t localId() const { return m_localId; }
    Connection &connection() { return *m_connection; }

    // ---- called by the connection's reader thread
    void deliver(std::string payload);
    void acknowledged();
    void closedByHost();

    // ---- called by the service thread
    // Sends the bytes in WRTE messages no larger than the host takes, each
    // after the host acknowledged the one before. False once the stream is closed.
    bool write(std::string_view bytes);
    // The next payload the host wrote (acknowledged as it is taken); none once
    // the stream is closed.
    std::optional<std::string> take();
    std::optional<std::string> tryTake();
    // Exactly `count` bytes of what the host writes, across payloads.
    bool readExactly(char *into, size_t count);
    bool hostClosed();
    // Waits up to `time` for the host to close the stream; true when it did.
    bool waitForClose(std::chrono::milliseconds time);
    // Readable while something has arrived that was not taken yet.
    int wakeFd() const { return m_wake[0]; }
    // Ends the stream from this side (CLSE), once.
    void finish();

private:
    void acknowledgeTaken();

    std::shared_ptr<Connection> m_connection;
    uint32_t m_localId;
    uint32_t m_remoteId;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_mayWrite = true; // an OPEN counts as the first OKAY
    bool m_closedByHost = false;
    bool m_finished = false;
    std::deque<std::string> m_incoming;
    std::string m_partial; // a payload being read by readExactly
    size_t m_partialOffset = 0;
    int m_wake[2] = { -1, -1 };
};

// One TCP connection from the adb server: the handshake, then streams.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(int socket, const Phone &phone);
    ~Connection();

    // Reads messages until the socket closes; then every stream is closed.
    void run();
    bool send(uint32_t command, uint32_t arg0, uint32_t arg1, std::string_view payload);
    // The largest WRTE payload the host takes.
    size_t payloadLimit() const { return m_payloadLimit; }
    void forget(uint32_t localId);
    // Cuts the connection, as a cable pulled out.
    void drop();
    const Phone &phone() const { return m_phone; }

private:
    void open(uint32_t remoteId, std::string service);
    std::shared_ptr<Stream> stream(uint32_t localId);
    void handshake();
    void awaitConsent();

    int m_socket;
    const Phone &m_phone;
    std::mutex m_sendMutex;
    std::mutex m_streamsMutex;
    std::map<uint32_t, std::shared_ptr<Stream>> m_streams;
    uint32_t m_nextId = 1;
    uint32_t m_hostVersion = 0;
    uint32_t m_hostMaxData = 4096;
    uint32_t m_version = 0;
    size_t m_payloadLimit = 4096;
    std::atomic<bool> m_online = false;
    std::atomic<bool> m_closed = false;
    std::string m_state;
};

// ---- services, each run on a thread of its own
void serveShell(std::shared_ptr<Stream> stream, std::string service);
void serveSync(std::shared_ptr<Stream> stream);
void serveTcpip(std::shared_ptr<Stream> stream, std::string port);

// ---- the listeners (main.cpp)
// Listens on the address and port (0: a free one) and serves the phone on
// every connection; the port, or -1.
int listenFor(const Phone &phone, const std::string &address, int port);
// Every connection of this phone is cut (the watcher's "drop" and "unplugged").
void dropAll();
void registerConnection(const std::shared_ptr<Connection> &connection);

// ---- children: killed with the phone
void rememberChild(int pid);
void forgetChild(int pid);

// ---- the phone's own commands (tools.cpp), run as `emulated_phone tool NAME ARGS...`
int runTool(const Phone &phone, const std::vector<std::string> &arguments);

} // namespace phone
