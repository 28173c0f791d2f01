#include "data/adb/adb_service.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace tarnwick {

QCoro::Task<QList<FileEntry>> AdbService::list(QString serial, QString path) const
{
    const QString adb = m_adbPath;
    const QString prefix = adb::listingPrefix(path);
    const QStringList arguments { QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("ls"),
        QStringLiteral("-la"), q(path) };
    const ProcessResult result = co_await runProcess(adb, arguments);
    if (result.exitCode != 0)
        throw AdbException(QStringLiteral("ls failed: ") + result.standardError.trimmed());

    const QString output = result.standardOutput;
    // GCC 12 destroys a lambda temporary inside a co_await expression twice:
    // the future is made first.
    QFuture<QList<FileEntry>> parsing = QtConcurrent::run([output, prefix] { return adb::parseLsLa(output, prefix); });
    QList<FileEntry> entries = co_await parsing;
    // No line in the long form (an empty folder, or a phone whose ls prints
    // other columns): the plain listing still gives names and folder flags.
    if (entries.isEmpty() && !output.trimmed().isEmpty())
        co_return co_await listNamesOnly(adb, serial, path);
    co_return entries;
}

QCoro::Task<QList<FileEntry>> AdbService::listNamesOnly(QString adbPath, QString serial, QString path)
{
    const QStringList arguments { QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("ls"),
        QStringLiteral("-p1"), q(path) };
    const ProcessResult result = co_await runProcess(adbPath, arguments);
    co_return adb::parseNamesOnly(result.standardOutput, adb::listingPrefix(path));
}

QCoro::Task<qint64> AdbService::statSize(QString serial, QString path) const
{
    const QString adb = m_adbPath;
    const QStringList arguments { QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("stat"),
        QStringLiteral("-c"), QStringLiteral("%s"), q(path) };
    const ProcessResult result = co_await runProcess(adb, arguments);
    if (result.exitCode != 0)
        co_return -1;
    bool ok = false;
    const qint64 size = result.standardOutput.trimmed().toLongLong(&ok);
    co_return ok ? size : -1;
}

QCoro::Task<void> AdbService::mkdir(QString serial, QString path) const
{
    const QStringList words { QStringLiteral("mkdir"), QStringLiteral("-p"), q(path) };
    co_await shell(serial, words, QStringLiteral("mkdir"));
}

QCoro::Task<void> AdbService::move(QString serial, QString from, QString to) const
{
    const QStringList words { QStringLiteral("mv"), q(from), q(to) };
    co_await shell(serial, words, QStringLiteral("mv"));
}

QCoro::Task<void> AdbService::remove(QString serial, QString path) const
{
    const QStringList words { QStringLiteral("rm"), QStringLiteral("-rf"), q(path) };
    co_await shell(serial, words, QStringLiteral("rm"));
}

} // namespace tarnwick
