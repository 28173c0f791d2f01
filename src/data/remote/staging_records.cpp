#include "data/remote/staging_records.h"

#include "core/async/on_worker.h"
#include "core/errors/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

namespace tarnwick {

namespace {

// {"phone": ["path", ...], ...}; anything else reads as no records.
QJsonObject readRecords(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(in.readAll()).object();
}

void writeRecords(const QString &file, const QJsonObject &records)
{
    const QString folder = QFileInfo(file).path();
    if (!QDir().mkpath(folder))
        throw FileSystemException(QStringLiteral("Creation failed"), folder);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw FileSystemException(QStringLiteral("Cannot write file"), file, out.errorString());
    out.write(QJsonDocument(records).toJson(QJsonDocument::Compact));
    if (!out.commit())
        throw FileSystemException(QStringLiteral("Cannot write file"), file, out.errorString());
}

void change(const QString &file, const QString &phone, const QString &path, bool add)
{
    QJsonObject records = readRecords(file);
    QJsonArray paths = records.value(phone).toArray();
    for (qsizetype i = paths.size() - 1; i >= 0; --i) {
        if (paths.at(i).toString() == path)
            paths.removeAt(i);
    }
    if (add)
        paths.append(path);
    if (paths.isEmpty())
        records.remove(phone);
    else
        records.insert(phone, paths);
    writeRecords(file, records);
}

} // namespace

StagingRecords::StagingRecords(QString file)
    : m_file(std::move(file))
    , m_writer(std::make_unique<QThreadPool>())
{
    // One thread: each change reads what the one before it wrote.
    m_writer->setMaxThreadCount(1);
}

StagingRecords::~StagingRecords() = default;

std::shared_ptr<StagingRecords> StagingRecords::inSupportFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return std::make_shared<StagingRecords>(QDir(folder).filePath(QLatin1String(kFileName)));
}

QCoro::Task<void> StagingRecords::add(QString phone, QString path)
{
    return onWorker(m_writer.get(),
        [file = m_file, phone = std::move(phone), path = std::move(path)] { change(file, phone, path, true); });
}

QCoro::Task<void> StagingRecords::forget(QString phone, QString path)
{
    return onWorker(m_writer.get(),
        [file = m_file, phone = std::move(phone), path = std::move(path)] { change(file, phone, path, false); });
}

QCoro::Task<QStringList> StagingRecords::of(QString phone) const
{
    return onWorker(m_writer.get(), [file = m_file, phone = std::move(phone)] {
        QStringList paths;
        for (const QJsonValue value : readRecords(file).value(phone).toArray()) {
            if (value.isString())
                paths.append(value.toString());
        }
        return paths;
    });
}

} // namespace tarnwick
