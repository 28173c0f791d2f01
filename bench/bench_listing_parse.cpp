// parseLsLa on a long phone listing. Two modes, used by bench/listing-parse.sh:
//   bench_listing_parse make FOLDER COUNT   fills FOLDER with COUNT entries (a tenth
//                                           of them folders) of varied names, sizes
//                                           and times, for toybox to list
//   bench_listing_parse parse FILE REPEATS  decodes and parses FILE once untimed, then
//                                           REPEATS times, and prints the median in
//                                           milliseconds
#include "data/adb/adb_parser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int make(const QString &folder, int count)
{
    QDir().mkpath(folder);
    QRandomGenerator random(42);
    const qint64 start = QDateTime(QDate(2019, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
    const qint64 span = qint64(5) * 365 * 24 * 3600;
    for (int i = 0; i < count; ++i) {
        QString name;
        switch (i % 5) {
        case 0:
            name = QStringLiteral("IMG_%1.jpg").arg(20190000 + i);
            break;
        case 1:
            name = QStringLiteral("Screenshot %1 (copy).png").arg(i);
            break;
        case 2:
            name = QStringLiteral("VID_%1_Фото.mp4").arg(i);
            break;
        case 3:
            name = QStringLiteral("Document %1  final.pdf").arg(i);
            break;
        default:
            name = QStringLiteral("note-%1.txt").arg(i);
            break;
        }
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        if (i % 10 == 9) {
            if (::mkdir(path.constData(), 0755) != 0)
                return 1;
        } else {
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            if (fd < 0 || ::ftruncate(fd, random.bounded(50'000'000)) != 0)
                return 1;
            ::close(fd);
        }
        const qint64 when = start + qint64(random.bounded(quint32(span / 60))) * 60;
        const struct timespec times[2] = { { when, 0 }, { when, 0 } };
        ::utimensat(AT_FDCWD, path.constData(), times, 0);
    }
    return 0;
}

int parse(const QString &file, int repeats)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = input.readAll();
    QList<double> times;
    // The application parses in a process that has run a while: one untimed
    // parse first, so that the allocator holds its memory already.
    qsizetype entries = tarnwick::adb::parseLsLa(QString::fromUtf8(bytes), QStringLiteral("/sdcard/DCIM/")).size();
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        // What the service does with adb's output: decode it, then parse and sort.
        const QString output = QString::fromUtf8(bytes);
        entries = tarnwick::adb::parseLsLa(output, QStringLiteral("/sdcard/DCIM/")).size();
        times.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::fprintf(stderr, "parsed %lld entries\n", static_cast<long long>(entries));
    std::printf("%.3f\n", times.at(times.size() / 2));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (argc == 4 && mode == QLatin1String("make"))
        return make(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]).toInt());
    if (argc == 4 && mode == QLatin1String("parse"))
        return parse(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]).toInt());
    std::fprintf(stderr, "usage: bench_listing_parse make FOLDER COUNT | parse FILE REPEATS\n");
    return 2;
}
