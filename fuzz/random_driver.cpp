// Stands in for libFuzzer where it is missing (Apple clang, g++): runs every
// seed, then random mutations of the seeds for a fixed time from a fixed
// seed, so a run can be repeated exactly. An input that breaks a check or
// crashes is written to crash-<target>-<n> in the working folder first.
//
//   fuzz_<name> [--seconds N] [--seed S] SEED_FOLDER_OR_FILE...
#include "fuzz_target.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

QByteArray g_current;
char g_crashPath[512];

extern "C" void keepCrashingInput(int signal)
{
    const int fd = ::open(g_crashPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        ssize_t ignored = ::write(fd, g_current.constData(), size_t(g_current.size()));
        (void)ignored;
        ::close(fd);
    }
    static const char note[] = "random driver: the failing input was written to the crash file\n";
    ssize_t ignored = ::write(2, note, sizeof note - 1);
    (void)ignored;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void run(const QByteArray &input)
{
    g_current = input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(g_current.constData()), size_t(g_current.size()));
}

// Pieces that the parsers treat specially; mutations splice them in.
const char *const kTokens[] = { "\\", "\\ ", "\\351", "\\n", " -> ", "\n", "\r\n", "\t", " ", "/", "..", ".", "total ",
    "drwxr-xr-x", "lrwxrwxrwx", "-rw-r--r--", "2024-01-31 12:00", "model:", "device", "inet ", "src ", "{", "}", "[",
    "]", "\"", ":", ",", "null", "\"isDir\":true", "\"path\":", "PK\x03\x04", "PK\x01\x02", "PK\x05\x06", "../",
    "/etc/", "\xff", "\xc3\xa9", "\xed\xa0\x80" };

QByteArray mutate(QByteArray input, const QList<QByteArray> &seeds, std::mt19937_64 &random)
{
    const auto below = [&](qsizetype n) { return n <= 0 ? qsizetype(0) : qsizetype(random() % quint64(n)); };
    const int steps = 1 + int(below(4));
    for (int step = 0; step < steps; ++step) {
        switch (below(7)) {
        case 0: // flip one bit
            if (!input.isEmpty())
                input[below(input.size())] ^= char(1 << below(8));
            break;
        case 1: // a random byte
            input.insert(below(input.size() + 1), char(random()));
            break;
        case 2: // drop a range
            if (!input.isEmpty()) {
                const qsizetype at = below(input.size());
                input.remove(at, 1 + below(qMin<qsizetype>(16, input.size() - at)));
            }
            break;
        case 3: // repeat a range
            if (!input.isEmpty()) {
                const qsizetype at = below(input.size());
                const QByteArray piece = input.mid(at, 1 + below(32));
                input.insert(below(input.size() + 1), piece);
            }
            break;
        case 4: // splice in a token
            input.insert(below(input.size() + 1), kTokens[below(std::size(kTokens))]);
            break;
        case 5: // splice in part of another seed
            if (!seeds.isEmpty()) {
                const QByteArray &other = seeds.at(below(seeds.size()));
                input.insert(below(input.size() + 1), other.mid(below(other.size()), 1 + below(64)));
            }
            break;
        default: // overwrite a byte with an interesting value
            if (!input.isEmpty()) {
                static const char values[] = { 0, '\n', '\r', ' ', '\\', '/', '\x7f', '\x80', '\xff', '0', '9' };
                input[below(input.size())] = values[below(std::size(values))];
            }
            break;
        }
    }
    constexpr qsizetype kMaxSize = 1 << 16;
    if (input.size() > kMaxSize)
        input.truncate(kMaxSize);
    return input;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    double seconds = 10;
    quint64 seed = 1;
    QList<QByteArray> seeds;
    QStringList arguments = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--seconds") && i + 1 < arguments.size()) {
            seconds = arguments.at(++i).toDouble();
        } else if (argument == QLatin1String("--seed") && i + 1 < arguments.size()) {
            seed = arguments.at(++i).toULongLong();
        } else if (QFileInfo(argument).isDir()) {
            const QDir folder(argument);
            for (const QString &file : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
                QFile in(folder.filePath(file));
                if (in.open(QIODevice::ReadOnly))
                    seeds.append(in.readAll());
            }
        } else {
            QFile in(argument);
            if (!in.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "%s: cannot read %s\n", qPrintable(name), qPrintable(argument));
                return 2;
            }
            seeds.append(in.readAll());
        }
    }
    std::snprintf(
        g_crashPath, sizeof g_crashPath, "crash-%s-%llu", qPrintable(name), static_cast<unsigned long long>(seed));
    for (int signal : { SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL })
        std::signal(signal, keepCrashingInput);

    quint64 executions = 0;
    for (const QByteArray &input : std::as_const(seeds)) {
        run(input);
        ++executions;
    }
    if (seeds.isEmpty())
        seeds.append(QByteArray());
    std::mt19937_64 random(seed);
    QElapsedTimer clock;
    clock.start();
    const qint64 limitMs = qint64(seconds * 1000);
    while (clock.elapsed() < limitMs) {
        for (int i = 0; i < 64; ++i) {
            run(mutate(seeds.at(qsizetype(random() % quint64(seeds.size()))), seeds, random));
            ++executions;
        }
    }
    std::printf("%s: executions=%llu corpus=%lld seconds=%.1f seed=%llu\n", qPrintable(name),
        static_cast<unsigned long long>(executions), static_cast<long long>(seeds.size()), clock.elapsed() / 1000.0,
        static_cast<unsigned long long>(seed));
    return 0;
}
