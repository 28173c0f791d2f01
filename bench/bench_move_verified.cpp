// A move of one large file from the phone through the transfer controller,
// which compares the copy with its original by checksum before the trash
// step, against the same move without that comparison (the copy with its size
// check, then the same trash step), alternately over the fake adb, whose
// copies run at LINK_MIB_S mebibytes a second (a phone's USB link; the fake's
// own copy is a disk copy no phone reaches).
//   bench_move_verified MEBIBYTES REPEATS LINK_MIB_S [ADB STORAGE]
// With ADB and STORAGE: through that adb client to the one phone its server
// lists (the emulated phone), whose shared storage is the folder STORAGE, at
// the phone's own speed.
// Prints "checked_ms unchecked_ms" (medians).
#include "features/browser/transfers/transfer_controller.h"
#include "lib/bench_phone.h"
#include "lib/bench_support.h"
#include "support/browser_fixture.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <cstdio>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace tarnwick::bench;

namespace {

void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(detail));
    std::exit(1);
}

// Puts the moved file back on the phone and empties the phone's trash folder.
void restore(const QString &copy, const QString &original, const QString &trash)
{
    if (!QFile::rename(copy, original))
        fail("cannot put the file back", copy);
    QDir(trash).removeRecursively();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 mebibytes = argc > 1 ? atoll(argv[1]) : 1024;
    const int repeats = argc > 2 ? atoi(argv[2]) : 5;
    const qint64 link = argc > 3 ? atoll(argv[3]) : 40;

    const bool real = argc > 5;
    FakeAdb fake;
    const QString storage = real ? QString::fromLocal8Bit(argv[5]) : addBenchPhone(fake);
    if (!real)
        fake.slowTransfer(QStringLiteral("pull"), link * 1024 * 1024);
    const QString original = storage + QStringLiteral("/batch/big.bin");
    {
        QDir().mkpath(storage + QStringLiteral("/batch"));
        QFile random(QStringLiteral("/dev/urandom"));
        QFile out(original);
        if (!random.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            fail("cannot write", original);
        for (qint64 i = 0; i < mebibytes; ++i)
            out.write(random.read(1 << 20));
    }
    const QString trashFolder = storage + QStringLiteral("/.AndroidTarnwickTrash");

    BrowserFixture graph(real ? QString::fromLocal8Bit(argv[4]) : FakeAdb::executable());
    const QString computer = graph.home.path() + QStringLiteral("/batch");
    const QString copy = computer + QStringLiteral("/big.bin");
    QDir().mkpath(computer);
    if (!graph.settle(30000))
        return 1;
    runTask(graph.computer().navigate(computer), 60000);
    TransferController &transfers = graph.container.get<TransferController>();
    TrashController &trash = graph.trashController();

    auto entry = [&] {
        runTask(graph.device().navigate(QStringLiteral("/sdcard/batch/")), 60000);
        return entryNamed(graph.device(), QStringLiteral("big.bin"));
    };
    QList<double> checked;
    QList<double> unchecked;
    for (int round = 0; round < repeats; ++round) {
        {
            const FileEntry big = entry();
            QElapsedTimer timer;
            timer.start();
            runTask(transfers.pullToComputer({ big }, true), 3600000);
            checked << double(timer.nsecsElapsed()) / 1e6;
            if (!transfers.statusText().startsWith(QStringLiteral("Done — 1 verified ✓ · contents checked by")))
                fail("the checked move did not check out", transfers.statusText());
            if (QFile::exists(original))
                fail("the original was not moved", original);
            restore(copy, original, trashFolder);
        }
        {
            const FileEntry big = entry();
            QElapsedTimer timer;
            timer.start();
            runTask(transfers.pullToComputer({ big }, false), 3600000);
            const bool trashed = runTask(trash.trash(big), 60000);
            unchecked << double(timer.nsecsElapsed()) / 1e6;
            if (transfers.statusText() != QStringLiteral("Done — 1 verified ✓") || !trashed)
                fail("the unchecked move did not check out", transfers.statusText());
            restore(copy, original, trashFolder);
        }
    }
    std::printf("%.0f %.0f\n", median(checked), median(unchecked));
    return 0;
}
