// The duplicate-finder benchmark's tool (bench/duplicates.sh runs it).
//
//   bench_duplicates generate DIR        writes the benchmark tree under DIR
//   bench_duplicates scan DIR REPS OUT   times DuplicateFinder::scan REPS times after
//                                        one warm-up (REPS 0: one cold run, no warm-up),
//                                        prints "median_ms M", writes the sets to OUT
//   bench_duplicates normalize < IN      turns the output of jdupes or fdupes (sets
//                                        separated by blank lines) into the same form
//
// The set form: one line per set, its paths sorted and joined by tabs; lines sorted.

#include "data/fs/duplicate_finder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarnwick;

namespace {

// ---------------------------------------------------------------------------
// The tree: about 19,500 files and 2.2 GB, fixed by the seed.
//   14,500 files of random sizes (1 KB to 384 KB, log-uniform): a few share
//          a size by chance, none shares content;
//    3,000 files in 150 sizes, 20 each, different from the first byte;
//    1,000 files in 50 sizes, 20 each, sharing a 64 KB header and more,
//          different from a random point on;
//      200 files in 20 sizes, 10 each, different only in their last 16 bytes;
//      300 true duplicate sets of 2 to 6 copies (2 KB to 2 MB) in other folders;
//       10 large files (20 to 40 MB) of sizes of their own.
// No empty files and no links, so every tool is asked the same question.

class Random {
public:
    explicit Random(quint64 seed)
        : m_state(seed)
    {
    }
    quint64 next()
    {
        quint64 z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    qint64 below(qint64 n) { return qint64(next() % quint64(n)); }
    qint64 logUniform(qint64 low, qint64 high)
    {
        const double u = double(next() >> 11) / double(1ULL << 53);
        return qint64(std::exp(std::log(double(low)) + u * (std::log(double(high)) - std::log(double(low)))));
    }
    void fill(char *data, qint64 size)
    {
        qint64 i = 0;
        for (; i + 8 <= size; i += 8) {
            const quint64 v = next();
            std::memcpy(data + i, &v, 8);
        }
        const quint64 v = next();
        std::memcpy(data + i, &v, std::size_t(size - i));
    }

private:
    quint64 m_state;
};

class Tree {
public:
    explicit Tree(QString root)
        : m_root(std::move(root))
    {
    }

    QString folder(Random &random)
    {
        const QString path = m_root
            + QStringLiteral("/d%1/s%2")
                  .arg(random.below(20), 2, 10, QLatin1Char('0'))
                  .arg(random.below(10), 2, 10, QLatin1Char('0'));
        return path;
    }

    void write(const QString &folder, const QByteArray &content)
    {
        QDir().mkpath(folder);
        const QByteArray path
            = QFile::encodeName(folder + QStringLiteral("/f%1.bin").arg(m_count++, 5, 10, QLatin1Char('0')));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, content.constData(), std::size_t(content.size())) != content.size()) {
            std::perror(path.constData());
            std::exit(1);
        }
        ::close(fd);
        m_bytes += content.size();
    }

    int count() const { return m_count; }
    qint64 bytes() const { return m_bytes; }

private:
    QString m_root;
    int m_count = 0;
    qint64 m_bytes = 0;
};

QByteArray noise(Random &random, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    random.fill(bytes.data(), size);
    return bytes;
}

void generate(const QString &root)
{
    Random random(20240501);
    Tree tree(root);

    for (int i = 0; i < 14500; ++i)
        tree.write(tree.folder(random), noise(random, random.logUniform(1024, 384 * 1024)));

    for (int group = 0; group < 150; ++group) {
        const qint64 size = random.logUniform(4096, 256 * 1024);
        for (int i = 0; i < 20; ++i)
            tree.write(tree.folder(random), noise(random, size));
    }

    for (int group = 0; group < 50; ++group) {
        const qint64 size = random.logUniform(100 * 1024, 1024 * 1024);
        const QByteArray base = noise(random, size);
        for (int i = 0; i < 20; ++i) {
            QByteArray content = base;
            const qint64 cut = 64 * 1024 + random.below(size - 64 * 1024);
            random.fill(content.data() + cut, size - cut);
            tree.write(tree.folder(random), content);
        }
    }

    for (int group = 0; group < 20; ++group) {
        const qint64 size = random.logUniform(200 * 1024, 2 * 1024 * 1024);
        QByteArray content = noise(random, size);
        for (int i = 0; i < 10; ++i) {
            random.fill(content.data() + size - 16, 16);
            tree.write(tree.folder(random), content);
        }
    }

    for (int set = 0; set < 300; ++set) {
        const qint64 roll = random.below(10);
        const int copies = roll < 6 ? 2 : roll < 9 ? 3 : 4 + int(random.below(3));
        const QByteArray content = noise(random, random.logUniform(2048, 2 * 1024 * 1024));
        for (int i = 0; i < copies; ++i)
            tree.write(tree.folder(random), content);
    }

    for (int i = 0; i < 10; ++i)
        tree.write(tree.folder(random), noise(random, 20 * 1024 * 1024 + random.below(20 * 1024 * 1024)));

    std::printf("files %d\nbytes %lld\n", tree.count(), static_cast<long long>(tree.bytes()));
}

// ---------------------------------------------------------------------------

QStringList normalized(QList<QStringList> sets)
{
    QStringList lines;
    for (QStringList &set : sets) {
        set.sort();
        lines << set.join(QLatin1Char('\t'));
    }
    lines.sort();
    return lines;
}

bool writeLines(const QString &path, const QStringList &lines)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const QString &line : lines)
        out.write(line.toUtf8() + '\n');
    return true;
}

QList<DuplicateSet> scanOnce(const QString &folder)
{
    QEventLoop loop;
    bool done = false;
    QList<DuplicateSet> sets;
    auto run = [&]() -> QCoro::Task<void> {
        auto task = DuplicateFinder::scan(folder);
        sets = co_await std::move(task);
        done = true;
        loop.quit();
    };
    auto running = run();
    if (!done)
        loop.exec();
    return sets;
}

int scan(const QString &folder, int repetitions, const QString &outPath)
{
    std::vector<double> times;
    QList<DuplicateSet> sets;
    if (repetitions <= 0) {
        QElapsedTimer timer;
        timer.start();
        sets = scanOnce(folder);
        times.push_back(timer.nsecsElapsed() / 1e6);
    } else {
        sets = scanOnce(folder); // warm-up
        for (int i = 0; i < repetitions; ++i) {
            QElapsedTimer timer;
            timer.start();
            sets = scanOnce(folder);
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    std::sort(times.begin(), times.end());
    QList<QStringList> paths;
    for (const DuplicateSet &set : sets) {
        QStringList members;
        for (const FileEntry &entry : set.files)
            members << entry.path;
        paths << members;
    }
    if (!writeLines(outPath, normalized(paths))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(outPath));
        return 1;
    }
    std::printf("sets %lld\nmedian_ms %.1f\n", static_cast<long long>(sets.size()), times[times.size() / 2]);
    return 0;
}

int normalize()
{
    QList<QStringList> sets;
    QStringList current;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) {
            if (!current.isEmpty())
                sets << current;
            current.clear();
        } else {
            current << QString::fromStdString(line);
        }
    }
    if (!current.isEmpty())
        sets << current;
    for (const QString &out : normalized(sets))
        std::printf("%s\n", qPrintable(out));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("generate") && args.size() == 3) {
        generate(args.at(2));
        return 0;
    }
    if (mode == QLatin1String("scan") && args.size() == 5)
        return scan(args.at(2), args.at(3).toInt(), args.at(4));
    if (mode == QLatin1String("normalize"))
        return normalize();
    std::fprintf(stderr, "usage: bench_duplicates generate DIR | scan DIR REPS OUT | normalize < IN\n");
    return 2;
}
