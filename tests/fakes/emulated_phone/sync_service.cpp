// sync: the file service behind push, pull and ls. Requests are an id of
// four letters, a little-endian length and that many bytes (a path):
//   STAT (lstat, 32-bit answer), STA2 (stat), LST2 (lstat), LIST / LIS2
//   (a folder's entries), RECV (a file's bytes in DATA chunks, then DONE),
//   SEND ("path,mode", then DATA chunks and DONE with the file's time; the
//   answer OKAY or FAIL), QUIT.
// Faults: slow/pull and slow/push (bytes a second), cut/pull and cut/push
// ("N": the stream ends after N bytes of the file; "N drop": the whole
// connection does).
#include "emulated_phone.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace phone {

namespace {

constexpr size_t kDataMax = 64 * 1024; // the largest DATA chunk adb sends or takes
constexpr size_t kPathMax = 64 * 1024;

void put32(std::string &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

void put64(std::string &out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

uint32_t le32(const char *at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(uint8_t(at[i])) << (8 * i);
    return value;
}

// Error numbers travel as Linux numbers, whatever system this runs on.
uint32_t wireErrno(int error)
{
    switch (error) {
    case ENOENT:
        return 2;
    case EIO:
        return 5;
    case EACCES:
        return 13;
    case EEXIST:
        return 17;
    case ENOTDIR:
        return 20;
    case EISDIR:
        return 21;
    case EINVAL:
        return 22;
    case ENOSPC:
        return 28;
    case EROFS:
        return 30;
    case ENAMETOOLONG:
        return 36;
    case ELOOP:
        return 40;
    default:
        return error;
    }
}

void putStat2(std::string &out, const struct stat *info, int error)
{
    put32(out, error ? wireErrno(error) : 0);
    if (!info) {
        out.append(64, '\0');
        return;
    }
    put64(out, uint64_t(info->st_dev));
    put64(out, uint64_t(info->st_ino));
    put32(out, uint32_t(info->st_mode));
    put32(out, uint32_t(info->st_nlink));
    put32(out, uint32_t(info->st_uid));
    put32(out, uint32_t(info->st_gid));
    put64(out, uint64_t(info->st_size));
    put64(out, uint64_t(info->st_atime));
    put64(out, uint64_t(info->st_mtime));
    put64(out, uint64_t(info->st_ctime));
}

void makeFolders(const std::string &path)
{
    for (size_t slash = 1; slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0771);
}

// Keeps a transfer at its rate: waits after each chunk until the bytes so far
// took as long as the rate allows. Returns false when the host left meanwhile.
class Pace {
public:
    Pace(Stream &stream, long long bytesPerSecond)
        : m_stream(stream)
        , m_rate(bytesPerSecond)
        , m_start(std::chrono::steady_clock::now())
    {
    }
    bool limited() const { return m_rate > 0; }
    bool after(size_t bytes)
    {
        if (m_rate <= 0)
            return true;
        m_bytes += bytes;
        const auto due = m_start + std::chrono::microseconds(m_bytes * 1000000 / m_rate);
        const auto now = std::chrono::steady_clock::now();
        if (due <= now)
            return true;
        return !m_stream.waitForClose(std::chrono::duration_cast<std::chrono::milliseconds>(due - now));
    }

private:
    Stream &m_stream;
    long long m_rate;
    long long m_bytes = 0;
    std::chrono::steady_clock::time_point m_start;
};

struct Cut {
    long long after = -1; // bytes of the file; -1: never
    bool drop = false;

    static Cut load(const Phone &phone, const std::string &verb)
    {
        Cut cut;
        const std::string text = phone.setting("cut/" + verb);
        if (text.empty())
            return cut;
        cut.after = std::atoll(text.c_str());
        cut.drop = text.find("drop") != std::string::npos;
        return cut;
    }
};

class Sync {
public:
    explicit Sync(std::shared_ptr<Stream> stream)
        : m_stream(std::move(stream))
        , m_phone(m_stream->connection().phone())
    {
    }

    void serve()
    {
        for (;;) {
            char header[8];
            if (!m_stream->readExactly(header, sizeof header))
                break;
            const std::string id(header, 4);
            const uint32_t length = le32(header + 4);
            if (id == "QUIT")
                break;
            if (length > kPathMax) {
                fail("path too long");
                break;
            }
            std::string path(length, '\0');
            if (!m_stream->readExactly(path.data(), length))
                break;
            bool going = true;
            if (id == "STAT")
                going = statV1(path);
            else if (id == "STA2" || id == "LST2")
                going = statV2(id, path);
            else if (id == "LIST")
                going = list(path, false);
            else if (id == "LIS2")
                going = list(path, true);
            else if (id == "RECV")
                going = receive(path);
            else if (id == "SEND")
                going = store(path);
            else {
                fail("unknown sync request " + id);
                going = false;
            }
            if (!going)
                break;
        }
        m_stream->finish();
    }

private:
    bool fail(const std::string &message)
    {
        std::string out = "FAIL";
        put32(out, uint32_t(message.size()));
        out += message;
        return m_stream->write(out);
    }

    bool statV1(const std::string &path)
    {
        struct stat info { };
        std::string out = "STAT";
        if (::lstat(m_phone.hostPath(path).c_str(), &info) == 0) {
            put32(out, uint32_t(info.st_mode));
            put32(out, uint32_t(info.st_size));
            put32(out, uint32_t(info.st_mtime));
        } else {
            out.append(12, '\0');
        }
        return m_stream->write(out);
    }

    bool statV2(const std::string &id, const std::string &path)
    {
        struct stat info { };
        const std::string host = m_phone.hostPath(path);
        const int result = id == "STA2" ? ::stat(host.c_str(), &info) : ::lstat(host.c_str(), &info);
        std::string out = id;
        putStat2(out, result == 0 ? &info : nullptr, result == 0 ? 0 : errno);
        return m_stream->write(out);
    }

    bool list(const std::string &path, bool v2)
    {
        const std::string host = m_phone.hostPath(path);
        std::string out;
        if (DIR *folder = ::opendir(host.c_str())) {
            while (const dirent *entry = ::readdir(folder)) {
                struct stat info { };
                const std::string name = entry->d_name;
                if (::lstat((host + "/" + name).c_str(), &info) != 0)
                    continue;
                if (v2) {
                    out += "DNT2";
                    putStat2(out, &info, 0);
                } else {
                    out += "DENT";
                    put32(out, uint32_t(info.st_mode));
                    put32(out, uint32_t(info.st_size));
                    put32(out, uint32_t(info.st_mtime));
                }
                put32(out, uint32_t(name.size()));
                out += name;
                if (out.size() >= kDataMax && !m_stream->write(std::exchange(out, {})))
                    return false;
            }
            ::closedir(folder);
        }
        // The end is an entry named DONE of the same size, all zeros.
        out += "DONE";
        out.append(v2 ? 72 : 16, '\0');
        return m_stream->write(out);
    }

    bool receive(const std::string &path)
    {
        m_phone.log("sync RECV " + path);
        const int fd = ::open(m_phone.hostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return fail(std::strerror(errno));
        Pace pace(*m_stream, m_phone.number("slow/pull", 0));
        const Cut cut = Cut::load(m_phone, "pull");
        // As many chunks to a WRTE as it holds, read with one call straight
        // into place between their headers; a slowed transfer sends each
        // chunk as it is due.
        const size_t limit = std::max<size_t>(m_stream->connection().payloadLimit(), 4096);
        std::string payload(limit, '\0');
        std::vector<iovec> slots;
        long long sent = 0;
        for (;;) {
            slots.clear();
            long long allowed = cut.after >= 0 ? cut.after - sent : LLONG_MAX;
            for (size_t at = 0; at + 8 < limit && allowed > 0; at += 8 + kDataMax) {
                const size_t size
                    = size_t(std::min<long long>({ (long long)kDataMax, (long long)(limit - at - 8), allowed }));
                slots.push_back({ payload.data() + at + 8, size });
                allowed -= (long long)size;
                if (pace.limited())
                    break;
            }
            ssize_t count = 0;
            while (!slots.empty() && (count = ::readv(fd, slots.data(), int(slots.size()))) < 0 && errno == EINTR) { }
            if (count < 0) {
                const std::string why = std::strerror(errno);
                ::close(fd);
                return fail(why);
            }
            // Headers for the chunks the bytes filled, which lie end to end.
            size_t length = 0;
            for (size_t left = size_t(count), k = 0; left > 0; ++k) {
                const size_t filled = std::min(left, slots[k].iov_len);
                std::string header = "DATA";
                put32(header, uint32_t(filled));
                std::memcpy(payload.data() + length, header.data(), 8);
                length += 8 + filled;
                left -= filled;
            }
            sent += count;
            if (length > 0 && !m_stream->write(std::string_view(payload.data(), length))) {
                ::close(fd);
                return false;
            }
            if (cut.after >= 0 && sent >= cut.after) {
                ::close(fd);
                m_phone.log("cut " + path);
                if (cut.drop)
                    m_stream->connection().drop();
                return false;
            }
            if (count == 0)
                break;
            if (!pace.after(size_t(count))) {
                ::close(fd);
                return false;
            }
        }
        ::close(fd);
        std::string done = "DONE";
        put32(done, 0);
        return m_stream->write(done);
    }

    // adbd writes straight to the path, making the folders on the way; a
    // failed or cut push removes what it wrote.
    bool store(const std::string &request)
    {
        const size_t comma = request.rfind(',');
        const std::string path = request.substr(0, comma);
        const mode_t mode
            = comma == std::string::npos ? 0644 : mode_t(std::strtoul(request.c_str() + comma + 1, nullptr, 10));
        m_phone.log("sync SEND " + path);
        const std::string host = m_phone.hostPath(path);
        const bool link = S_ISLNK(mode);
        int fd = -1;
        std::string problem;
        if (!link) {
            fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 0777);
            if (fd < 0 && errno == ENOENT) {
                makeFolders(host);
                fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 0777);
            }
            if (fd < 0)
                problem = std::string("couldn't create file: ") + std::strerror(errno);
        }
        Pace pace(*m_stream, m_phone.number("slow/push", 0));
        const Cut cut = Cut::load(m_phone, "push");
        std::string target; // of a link
        std::string chunk;
        long long received = 0;
        for (;;) {
            char header[8];
            if (!m_stream->readExactly(header, sizeof header)) {
                discard(fd, host);
                return false;
            }
            const std::string id(header, 4);
            const uint32_t length = le32(header + 4);
            if (id == "DONE") {
                if (!problem.empty()) {
                    discard(fd, host);
                    return fail(problem);
                }
                if (link) {
                    ::unlink(host.c_str());
                    if (::symlink(target.c_str(), host.c_str()) != 0)
                        return fail(std::string("symlink failed: ") + std::strerror(errno));
                } else {
                    const timespec times[2] = { { 0, UTIME_NOW }, { time_t(length), 0 } };
                    ::futimens(fd, times);
                    ::close(fd);
                }
                std::string out = "OKAY";
                put32(out, 0);
                return m_stream->write(out);
            }
            if (id != "DATA" || length > 16 * kDataMax) {
                discard(fd, host);
                fail("invalid data message");
                return false;
            }
            chunk.resize(length);
            if (!m_stream->readExactly(chunk.data(), length)) {
                discard(fd, host);
                return false;
            }
            received += length;
            if (cut.after >= 0 && received >= cut.after) {
                if (fd >= 0)
                    writeAll(fd, std::string_view(chunk).substr(0, size_t(length - (received - cut.after))));
                discard(fd, host);
                m_phone.log("cut " + path);
                if (cut.drop)
                    m_stream->connection().drop();
                return false;
            }
            if (link) {
                target += chunk;
            } else if (problem.empty() && !writeAll(fd, chunk)) {
                problem = std::string("write failed: ") + std::strerror(errno);
            }
            if (!pace.after(length)) {
                discard(fd, host);
                return false;
            }
        }
    }

    static bool writeAll(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            bytes.remove_prefix(size_t(written));
        }
        return true;
    }

    static void discard(int fd, const std::string &host)
    {
        if (fd < 0)
            return;
        ::close(fd);
        ::unlink(host.c_str());
    }

    std::shared_ptr<Stream> m_stream;
    const Phone &m_phone;
};

} // namespace

void serveSync(std::shared_ptr<Stream> stream)
{
    Sync(std::move(stream)).serve();
}

} // namespace phone
