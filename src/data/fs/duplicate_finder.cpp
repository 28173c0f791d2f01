#include "data/fs/duplicate_finder.h"

#include "core/async/on_worker.h"
#include "core/errors/errors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHashFunctions>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace tarnwick {

namespace {

// Everything below runs on one worker thread and shares nothing.

struct Candidate {
    QByteArray path; // native encoding
    qint64 size = 0;
};

// Classes hold this many files open between blocks; larger ones reopen
// their files for every block instead of running out of descriptors.
constexpr std::size_t kMaxOpenFiles = 64;
// Block size for files compared side by side: large reads, but the blocks
// of one class together stay within the budget.
constexpr qint64 kMaxBlock = qint64(1) << 18;
constexpr qint64 kBlockBudget = qint64(4) << 20;
// Files up to this size keep the bytes of a class in memory and hash them
// only for the sets they end in; larger ones are hashed as they are read.
constexpr qint64 kKeepLimit = qint64(8) << 20;
// Past this many classes among blocks, sorting them goes through a hash.
constexpr std::size_t kLinearPartitionLimit = 16;

FileSystemException listingFailed(const QByteArray &path, int error)
{
    return { QStringLiteral("Directory listing failed"), QFile::decodeName(path), error };
}

QByteArray join(const QByteArray &folder, const char *name)
{
    QByteArray path = folder;
    if (!path.endsWith('/'))
        path += '/';
    return path + name;
}

// Depth first, names in byte order within a folder, so the order (and with
// it the order of files in a set) does not depend on the file system.
void walk(const QByteArray &folder, std::vector<Candidate> &out)
{
    struct Child {
        QByteArray name;
        bool isDir = false;
        qint64 size = 0;
    };
    std::vector<Child> children;
    {
        DIR *dir = ::opendir(folder.constData());
        if (!dir) {
            const int error = errno;
            if (error == ENOENT) // gone since its parent was read
                return;
            throw listingFailed(folder, error);
        }
        const auto closeDir = qScopeGuard([dir] { ::closedir(dir); });
        const int fd = ::dirfd(dir);
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0)
                    throw listingFailed(folder, errno);
                break;
            }
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            if (entry->d_type == DT_DIR) {
                children.push_back({ QByteArray(name), true, 0 });
                continue;
            }
            if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
                continue; // links, pipes, sockets, devices
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // vanished meanwhile: skipped like an unreadable length
            if (S_ISDIR(st.st_mode))
                children.push_back({ QByteArray(name), true, 0 });
            else if (S_ISREG(st.st_mode))
                children.push_back({ QByteArray(name), false, qint64(st.st_size) });
        }
    }
    std::sort(children.begin(), children.end(), [](const Child &a, const Child &b) { return a.name < b.name; });
    for (const Child &child : children) {
        const QByteArray path = join(folder, child.name.constData());
        if (child.isDir)
            walk(path, out);
        else
            out.push_back({ path, child.size });
    }
}

int openForReading(const QByteArray &path)
{
    int fd;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads up to `length` bytes at `offset`; fewer only at the end of the file.
// -1 on a read error.
qint64 readAt(int fd, char *buffer, qint64 length, qint64 offset)
{
    qint64 total = 0;
    while (total < length) {
        const ssize_t got = ::pread(fd, buffer + total, std::size_t(length - total), off_t(offset + total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

// Sorts equal blocks into classes, numbered in the order first met.
// Returns each block's class. Most often all blocks are equal, or a few
// classes hold them all: each block is compared with the first of every
// class so far. Only when many classes turn up do blocks go by a hash.
std::vector<int> partition(const std::vector<const char *> &blocks, std::size_t length)
{
    std::vector<int> classOf(blocks.size());
    std::vector<std::size_t> representatives;
    const auto same = [&](std::size_t a, std::size_t b) { return std::memcmp(blocks[a], blocks[b], length) == 0; };
    std::size_t i = 0;
    for (; i < blocks.size() && representatives.size() <= kLinearPartitionLimit; ++i) {
        std::size_t c = 0;
        while (c < representatives.size() && !same(representatives[c], i))
            ++c;
        if (c == representatives.size())
            representatives.push_back(i);
        classOf[i] = int(c);
    }
    if (i == blocks.size())
        return classOf;

    std::unordered_multimap<std::size_t, int> byHash; // hash -> class
    for (std::size_t c = 0; c < representatives.size(); ++c)
        byHash.emplace(qHashBits(blocks[representatives[c]], length, 0), int(c));
    for (; i < blocks.size(); ++i) {
        const std::size_t hash = qHashBits(blocks[i], length, 0);
        int found = -1;
        for (auto [it, end] = byHash.equal_range(hash); it != end; ++it) {
            if (same(representatives[std::size_t(it->second)], i)) {
                found = it->second;
                break;
            }
        }
        if (found < 0) {
            found = int(representatives.size());
            representatives.push_back(i);
            byHash.emplace(hash, found);
        }
        classOf[i] = found;
    }
    return classOf;
}

using Hash = std::unique_ptr<QCryptographicHash>;

// Read buffers, kept for the whole scan: fresh ones for every class would
// cost more in zeroing and page faults than the reading itself.
class Scratch {
public:
    char *get(qint64 size)
    {
        if (size > m_size) {
            m_data.reset(new char[std::size_t(size)]);
            m_size = size;
        }
        return m_data.get();
    }

private:
    std::unique_ptr<char[]> m_data;
    qint64 m_size = 0;
};

Hash newHash(QByteArrayView firstBytes)
{
    auto hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha1);
    hash->addData(firstBytes);
    return hash;
}

QString hexDigest(const QCryptographicHash &hash)
{
    return QString::fromLatin1(hash.result().toHex());
}

DuplicateSet makeSet(const std::vector<Candidate> &candidates, const std::vector<int> &members, QString sha1)
{
    DuplicateSet set;
    set.sha1 = std::move(sha1);
    for (int index : members) {
        const Candidate &candidate = candidates[std::size_t(index)];
        FileEntry entry;
        entry.path = QFile::decodeName(candidate.path);
        const qsizetype slash = candidate.path.lastIndexOf('/');
        entry.name = QFile::decodeName(slash < 0 ? candidate.path : candidate.path.mid(slash + 1));
        entry.isDir = false;
        entry.location = FileLocation::computer;
        entry.size = candidate.size;
        set.files.append(std::move(entry));
    }
    return set;
}

// Files of one size whose first blocks are equal, read on side by side from
// the end of the first block. A class is a run of files equal so far; it
// splits where their blocks differ, and a file left alone is dropped.
//
// Hashing is most of the work, and most classes end without a set (files
// that share a long header, versions of one file). Up to kKeepLimit a class
// keeps the bytes it has read, shared with the classes it splits into, and
// only a class that reaches the end as a set is hashed, once. Larger files
// are hashed as they are read, from one member of a class, all members being
// equal so far. A class of n can still split into at most n/2 classes of two
// or more, and a digest's state cannot be copied, so such a class carries
// n/2 digests fed alike, enough to hand every later class one of its own.
void compareRest(const std::vector<Candidate> &candidates, const std::vector<int> &members, QByteArrayView firstBytes,
    qint64 size, Scratch &scratch, QList<DuplicateSet> &sets)
{
    struct Member {
        int candidate;
        int fd; // -1 when files are opened per block
    };
    struct Class {
        std::vector<Member> members;
        std::vector<Hash> hashes;
        // The bytes after the first block, while a class keeps them.
        std::vector<std::shared_ptr<const QByteArray>> kept;
    };
    const bool keep = size <= kKeepLimit;

    const bool keepOpen = members.size() <= kMaxOpenFiles;
    const auto release = [](Member &member) {
        if (member.fd >= 0)
            ::close(member.fd);
        member.fd = -1;
    };

    Class start;
    for (int index : members) {
        int fd = -1;
        if (keepOpen) {
            fd = openForReading(candidates[std::size_t(index)].path);
            if (fd < 0)
                continue; // unreadable now: skipped
        }
        start.members.push_back({ index, fd });
    }
    if (start.members.size() < 2) {
        for (Member &member : start.members)
            release(member);
        return;
    }
    if (!keep) {
        for (std::size_t i = 0; i < start.members.size() / 2; ++i)
            start.hashes.push_back(newHash(firstBytes));
    }

    std::vector<Class> classes;
    classes.push_back(std::move(start));

    const auto count = qint64(members.size());
    qint64 block = std::min(kMaxBlock, kBlockBudget / count);
    block = std::max(DuplicateFinder::kFirstBlock, block - block % DuplicateFinder::kFirstBlock);
    char *const buffer = scratch.get(block * count);

    // Bytes read from one member, -1 when it cannot be read.
    const auto readMember = [&](const Member &member, char *into, qint64 length, qint64 offset) -> qint64 {
        const int fd = member.fd >= 0 ? member.fd : openForReading(candidates[std::size_t(member.candidate)].path);
        if (fd < 0)
            return -1;
        const qint64 got = readAt(fd, into, length, offset);
        if (member.fd < 0)
            ::close(fd);
        return got;
    };

    for (qint64 offset = firstBytes.size(); offset < size && !classes.empty();) {
        const qint64 length = std::min(block, size - offset);
        std::vector<Class> next;
        for (Class &current : classes) {
            std::vector<Member> read;
            std::vector<const char *> blocks;
            for (Member &member : current.members) {
                char *slot = buffer + qint64(read.size()) * block;
                if (readMember(member, slot, length, offset) == length) {
                    read.push_back(member);
                    blocks.push_back(slot);
                } else {
                    release(member);
                }
            }
            const std::vector<int> classOf = partition(blocks, std::size_t(length));
            const int parts = classOf.empty() ? 0 : *std::max_element(classOf.begin(), classOf.end()) + 1;
            std::vector<Class> split(static_cast<std::size_t>(parts));
            std::vector<const char *> firstBlockOf(std::size_t(parts), nullptr);
            for (std::size_t i = 0; i < read.size(); ++i) {
                split[std::size_t(classOf[i])].members.push_back(read[i]);
                if (!firstBlockOf[std::size_t(classOf[i])])
                    firstBlockOf[std::size_t(classOf[i])] = blocks[i];
            }
            for (std::size_t c = 0; c < split.size(); ++c) {
                Class &part = split[c];
                if (part.members.size() < 2) {
                    for (Member &member : part.members)
                        release(member);
                    continue;
                }
                const QByteArrayView bytes(firstBlockOf[c], length);
                if (keep) {
                    part.kept = current.kept;
                    part.kept.push_back(std::make_shared<const QByteArray>(bytes.toByteArray()));
                } else {
                    // Never runs dry: the parts' halves add up to at most the whole's half.
                    const std::size_t wanted = part.members.size() / 2;
                    while (part.hashes.size() < wanted && !current.hashes.empty()) {
                        part.hashes.push_back(std::move(current.hashes.back()));
                        current.hashes.pop_back();
                    }
                    for (const Hash &hash : part.hashes)
                        hash->addData(bytes);
                }
                next.push_back(std::move(part));
            }
        }
        classes = std::move(next);
        offset += length;
    }

    for (Class &current : classes) {
        // A file that grew since its length was read is no longer this size.
        std::vector<int> whole;
        for (Member &member : current.members) {
            char extra;
            if (readMember(member, &extra, 1, size) == 0)
                whole.push_back(member.candidate);
            release(member);
        }
        if (whole.size() < 2)
            continue;
        if (keep) {
            const Hash hash = newHash(firstBytes);
            for (const auto &bytes : current.kept)
                hash->addData(*bytes);
            sets.append(makeSet(candidates, whole, hexDigest(*hash)));
        } else if (!current.hashes.empty()) {
            sets.append(makeSet(candidates, whole, hexDigest(*current.hashes.front())));
        }
    }
}

// One size group of two or more files: first blocks, then the rest.
void compareGroup(const std::vector<Candidate> &candidates, const std::vector<int> &group, qint64 size,
    Scratch &firstBlocks, Scratch &blocks, QList<DuplicateSet> &sets)
{
    const qint64 first = std::min(size, DuplicateFinder::kFirstBlock);
    const bool whole = size <= DuplicateFinder::kFirstBlock;
    // One spare byte per slot: a file read whole must end where its length said.
    const qint64 slotSize = first + 1;
    char *const arena = firstBlocks.get(slotSize * qint64(group.size()));
    std::vector<int> readable;
    std::vector<const char *> starts;
    for (int index : group) {
        const int fd = openForReading(candidates[std::size_t(index)].path);
        if (fd < 0)
            continue;
        char *slot = arena + slotSize * qint64(readable.size());
        const qint64 got = readAt(fd, slot, whole ? first + 1 : first, 0);
        ::close(fd);
        if (got != first)
            continue;
        readable.push_back(index);
        starts.push_back(slot);
    }
    if (readable.size() < 2)
        return;

    const std::vector<int> classOf = partition(starts, std::size_t(first));
    const int parts = *std::max_element(classOf.begin(), classOf.end()) + 1;
    std::vector<std::vector<int>> classes(static_cast<std::size_t>(parts));
    std::vector<const char *> firstBlockOf(std::size_t(parts), nullptr);
    for (std::size_t i = 0; i < readable.size(); ++i) {
        classes[std::size_t(classOf[i])].push_back(readable[i]);
        if (!firstBlockOf[std::size_t(classOf[i])])
            firstBlockOf[std::size_t(classOf[i])] = starts[i];
    }
    for (std::size_t c = 0; c < classes.size(); ++c) {
        if (classes[c].size() < 2)
            continue;
        const QByteArrayView firstBytes(firstBlockOf[c], first);
        if (whole) {
            sets.append(makeSet(candidates, classes[c],
                QString::fromLatin1(QCryptographicHash::hash(firstBytes, QCryptographicHash::Sha1).toHex())));
        } else {
            compareRest(candidates, classes[c], firstBytes, size, blocks, sets);
        }
    }
}

} // namespace

QList<DuplicateSet> DuplicateFinder::scanBlocking(const QString &folder)
{
    const QByteArray root = QFile::encodeName(folder);
    struct stat st;
    if (root.isEmpty() || ::stat(root.constData(), &st) != 0) {
        const int error = root.isEmpty() ? ENOENT : errno;
        if (error == ENOENT || error == ENOTDIR)
            return {};
        throw listingFailed(root, error);
    }
    if (!S_ISDIR(st.st_mode))
        return {};

    std::vector<Candidate> candidates;
    walk(root, candidates);

    // Groups by length, in the order each length was first met.
    std::unordered_map<qint64, std::size_t> groupOfSize;
    std::vector<std::vector<int>> groups;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const qint64 size = candidates[i].size;
        if (size <= 0)
            continue;
        auto [it, added] = groupOfSize.try_emplace(size, groups.size());
        if (added)
            groups.emplace_back();
        groups[it->second].push_back(int(i));
    }

    QList<DuplicateSet> sets;
    Scratch firstBlocks;
    Scratch blocks;
    for (const std::vector<int> &group : groups) {
        if (group.size() >= 2)
            compareGroup(candidates, group, candidates[std::size_t(group.front())].size, firstBlocks, blocks, sets);
    }
    std::stable_sort(
        sets.begin(), sets.end(), [](const DuplicateSet &a, const DuplicateSet &b) { return a.wasted() > b.wasted(); });
    return sets;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): a task takes its arguments by value
QCoro::Task<QList<DuplicateSet>> DuplicateFinder::scan(QString folder)
{
    return onWorker([folder] { return scanBlocking(folder); });
}

} // namespace tarnwick
