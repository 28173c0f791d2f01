#include "core/errors/errors.h"
#include "data/fs/duplicate_finder.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using tarnwick::test::runTask;

namespace {

void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

QByteArray noise(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    for (qint64 i = size - size % 4; i < size; ++i)
        bytes[i] = char(random.generate());
    return bytes;
}

// The whole-content digest, read the plain way.
QString digestOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// The sets by the book: every regular file of a shared non-zero size hashed
// whole, grouped by digest. Paths in each set sorted; sets keyed by digest.
std::map<QString, QStringList> referenceSets(const QString &folder)
{
    QHash<qint64, QStringList> bySize;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isFile() && !it.fileInfo().isSymLink() && it.fileInfo().size() > 0)
            bySize[it.fileInfo().size()] << path;
    }
    std::map<QString, QStringList> sets;
    std::map<QString, QStringList> all;
    for (const QStringList &group : std::as_const(bySize)) {
        if (group.size() < 2)
            continue;
        for (const QString &path : group)
            all[digestOf(path)] << path;
    }
    for (auto &[digest, paths] : all) {
        if (paths.size() >= 2) {
            paths.sort();
            sets.emplace(digest, paths);
        }
    }
    return sets;
}

std::map<QString, QStringList> keyed(const QList<DuplicateSet> &found)
{
    std::map<QString, QStringList> sets;
    for (const DuplicateSet &set : found) {
        QStringList paths;
        for (const FileEntry &entry : set.files)
            paths << entry.path;
        paths.sort();
        sets.emplace(set.sha1, paths);
    }
    return sets;
}

// Bytes this process has read through read(2) and friends, page cache included.
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

class DuplicateFinderTest : public QObject {
    Q_OBJECT
private slots:
    void findsExactlyTheSetsOfWholeContent()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        const QByteArray big = noise(1024 * 1024, 1); // a pair: 1 MB wasted
        const QByteArray mid = noise(300 * 1024, 2); // a triple: 600 KB wasted
        const QByteArray small = QByteArrayLiteral("same small text\n");
        write(root + "/pair/one.bin", big);
        write(root + "/pair/deeper/two.bin", big);
        write(root + "/x/a.dat", mid);
        write(root + "/y/b.dat", mid);
        write(root + "/c.dat", mid);
        write(root + "/s1.txt", small);
        write(root + "/sub/s2.txt", small);
        // Exactly one first block long.
        write(root + "/block1", noise(DuplicateFinder::kFirstBlock, 3));
        write(root + "/block2", noise(DuplicateFinder::kFirstBlock, 3));
        // Same size, different from the first byte.
        write(root + "/diff/early1", noise(200000, 4));
        write(root + "/diff/early2", noise(200000, 5));
        // Same size and same bytes but the very last one.
        QByteArray late = noise(2 * 1024 * 1024 + 123, 6);
        write(root + "/diff/late1", late);
        late[late.size() - 1] = char(late.at(late.size() - 1) ^ 1);
        write(root + "/diff/late2", late);
        // Four of one size, equal for 9 MB, then two and two: two sets. (Files
        // this large are hashed while they are read, smaller ones at the end.)
        QByteArray shared = noise(10 * 1024 * 1024, 7);
        write(root + "/split/a1", shared);
        write(root + "/split/a2", shared);
        shared[9 * 1024 * 1024 + 5] = char(shared.at(9 * 1024 * 1024 + 5) ^ 0x55);
        write(root + "/split/b1", shared);
        write(root + "/split/b2", shared);
        // Never reported: empty files, and a link to a copy.
        write(root + "/empty1", {});
        write(root + "/empty/empty2", {});
        QVERIFY(QFile::link(root + "/pair/one.bin", root + "/link-to-one.bin"));
        QVERIFY(QFile::link(root + "/pair", root + "/link-to-pair-folder"));

        const QList<DuplicateSet> found = runTask(DuplicateFinder::scan(root), 30000);

        const auto expected = referenceSets(root);
        QCOMPARE(keyed(found), expected);
        QCOMPARE(found.size(), 6);
        for (const DuplicateSet &set : found) {
            for (const FileEntry &entry : set.files) {
                QCOMPARE(digestOf(entry.path), set.sha1);
                QCOMPARE(entry.name, QFileInfo(entry.path).fileName());
                QCOMPARE(entry.size, QFileInfo(entry.path).size());
                QVERIFY(!entry.isDir);
                QCOMPARE(entry.location, FileLocation::computer);
                QCOMPARE(entry.modified, std::nullopt);
                QVERIFY(entry.path.startsWith(root + QLatin1Char('/')));
            }
        }
        // Largest waste first: the split pairs (10 MB each), the 1 MB pair, the 300 KB triple.
        for (qsizetype i = 1; i < found.size(); ++i)
            QVERIFY(found.at(i - 1).wasted() >= found.at(i).wasted());
        QCOMPARE(found.at(2).wasted(), qint64(1024 * 1024));
        QCOMPARE(found.at(3).files.size(), 3);
        QCOMPARE(found.at(3).wasted(), qint64(600 * 1024));
        // Files keep the listing order: depth first, names in byte order.
        QCOMPARE(found.at(3).files.at(0).path, root + "/c.dat");
        QCOMPARE(found.at(3).files.at(1).path, root + "/x/a.dat");
        QCOMPARE(found.at(3).files.at(2).path, root + "/y/b.dat");
    }

    // Many files of a few sizes that share prefixes of every length, in
    // classes large enough to take every path of the side-by-side reading.
    void agreesWithWholeFileHashingOnAGeneratedTree()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        QRandomGenerator random(42);
        const qint64 sizes[] = { 700, 5000, 70000, 1500000 };
        int counter = 0;
        for (qint64 size : sizes) {
            // Members of a class share a base; each file keeps the base up to a
            // cut and is noise after it, and some are plain copies of the base.
            const int files = size > 1000000 ? 24 : 90;
            const QByteArray base = noise(size, quint32(size));
            QList<QByteArray> variants;
            for (int v = 0; v < 6; ++v) {
                QByteArray variant = base;
                const qint64 cut = v == 0 ? size : random.bounded(size);
                variant.replace(cut, size - cut, noise(size - cut, quint32(v + 100 * size)));
                variants << variant;
            }
            for (int i = 0; i < files; ++i) {
                const QString folder = root + QStringLiteral("/d%1").arg(random.bounded(5));
                write(folder + QStringLiteral("/f%1").arg(counter++), variants.at(random.bounded(variants.size())));
            }
        }
        const QList<DuplicateSet> found = DuplicateFinder::scanBlocking(root);
        const auto expected = referenceSets(root);
        QVERIFY(expected.size() >= 10);
        QCOMPARE(keyed(found), expected);
    }

    void readsOnlyWhatItMust()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        // Sizes all different: nothing is read at all.
        for (int i = 0; i < 20; ++i)
            write(root + QStringLiteral("/unique/u%1").arg(i), noise(100000 + i, quint32(i)));
        qint64 before = bytesRead();
        QVERIFY(before >= 0);
        QVERIFY(DuplicateFinder::scanBlocking(root + "/unique").isEmpty());
        QVERIFY2(bytesRead() - before < 4096, qPrintable(QString::number(bytesRead() - before)));

        // Ten same-size files differing from the start: one first block each.
        for (int i = 0; i < 10; ++i)
            write(root + QStringLiteral("/early/e%1").arg(i), noise(1000000, quint32(50 + i)));
        before = bytesRead();
        QVERIFY(DuplicateFinder::scanBlocking(root + "/early").isEmpty());
        QVERIFY(bytesRead() - before <= 10 * DuplicateFinder::kFirstBlock + 4096);

        // Copies and near-copies read whole: still every byte once.
        const QByteArray content = noise(3000000, 9);
        QByteArray near = content;
        near[2999999] = 'x';
        write(root + "/whole/a", content);
        write(root + "/whole/b", content);
        write(root + "/whole/c", near);
        before = bytesRead();
        QCOMPARE(DuplicateFinder::scanBlocking(root + "/whole").size(), 1);
        QVERIFY2(bytesRead() - before <= 3 * 3000000 + 4096, qPrintable(QString::number(bytesRead() - before)));
    }

    void missingFolderGivesNoSets()
    {
        QTemporaryDir dir;
        QVERIFY(runTask(DuplicateFinder::scan(dir.path() + "/not-there")).isEmpty());
        write(dir.path() + "/file", "x");
        QVERIFY(runTask(DuplicateFinder::scan(dir.path() + "/file")).isEmpty());
    }

    void aListingErrorFailsTheScan_data()
    {
        QTest::addColumn<bool>("permissions");
        QTest::newRow("subfolder that may not be read") << true;
        QTest::newRow("subfolder beyond the longest path") << false;
    }

    void aListingErrorFailsTheScan()
    {
        QFETCH(bool, permissions);
        QTemporaryDir dir;
        const QString root = dir.path();
        write(root + "/a/one", "same");
        write(root + "/b/two", "same");
        QString blocked;
        if (permissions) {
            if (::geteuid() == 0)
                QSKIP("permissions do not bind root");
            blocked = root + "/a/locked";
            QVERIFY(QDir().mkpath(blocked));
            QVERIFY(::chmod(QFile::encodeName(blocked).constData(), 0) == 0);
        } else {
            // Nested folders until the path no longer fits PATH_MAX.
            const QString segment(200, QLatin1Char('n'));
            const int fd = ::open(QFile::encodeName(root + "/a").constData(), O_RDONLY | O_DIRECTORY);
            QVERIFY(fd >= 0);
            int current = fd;
            blocked = root + "/a";
            while (blocked.size() < 4200) {
                const QByteArray name = QFile::encodeName(segment);
                QVERIFY(::mkdirat(current, name.constData(), 0755) == 0);
                const int next = ::openat(current, name.constData(), O_RDONLY | O_DIRECTORY);
                QVERIFY(next >= 0);
                ::close(current);
                current = next;
                blocked += QLatin1Char('/') + segment;
            }
            ::close(current);
        }
        const auto unlock = qScopeGuard([&] {
            if (permissions)
                ::chmod(QFile::encodeName(blocked).constData(), 0755);
            else
                QProcess::execute(QStringLiteral("rm"), { QStringLiteral("-rf"), root + "/a" });
        });

        try {
            runTask(DuplicateFinder::scan(root), 20000);
            QFAIL("the scan should have failed");
        } catch (const FileSystemException &error) {
            QCOMPARE(error.message(), QStringLiteral("Directory listing failed"));
            QVERIFY2(error.path().startsWith(root + "/a/"), qPrintable(error.path()));
            QVERIFY(!error.osError().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(DuplicateFinderTest)
#include "tst_duplicate_finder.moc"
