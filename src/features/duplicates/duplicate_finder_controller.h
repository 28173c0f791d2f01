#pragma once

#include "data/fs/duplicate_finder.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tarnwick {

class TrashController;

// The duplicate finder screen's state: the sets found under one computer
// folder, whether a scan runs, and why the last one failed. Lives as long as
// the screen; a scan still running when the screen closes finishes on its
// worker and its result is dropped.
//
// In QML it finds the state graph through its engine and starts the first
// scan once its properties are set.
class DuplicateFinderController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    // Text form of the error that ended the last scan; "" after a good one.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // [{title, size, sizeText, count, files: [{path, name}]}] in display order.
    Q_PROPERTY(QVariantList groups READ groupsForQml NOTIFY changed)
    Q_PROPERTY(int setCount READ setCount NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
public:
    explicit DuplicateFinderController(QObject *parent = nullptr);
    DuplicateFinderController(TrashController &trash, QString folder, QObject *parent = nullptr);

    // The screen's size text: B, KB, MB, GB (and no further), one decimal above bytes.
    static QString human(qint64 bytes);

    QString folder() const { return m_folder; }
    void setFolder(const QString &folder);
    bool scanning() const { return m_scanning; }
    QString error() const { return m_error; }
    const QList<DuplicateSet> &groups() const { return m_groups; }
    QVariantList groupsForQml() const;
    int setCount() const { return static_cast<int>(m_groups.size()); }
    qint64 reclaimable() const;
    QString summary() const;

    // Completes when the scan has ended, whatever its outcome; the newest scan wins.
    QCoro::Task<void> scan();
    // Sends one copy to the computer-side trash; on success it leaves every
    // set, and sets left with one file go. True when trashed.
    QCoro::Task<bool> trash(FileEntry entry);

    Q_INVOKABLE void rescan() { scan(); }
    // The row button: the copy at this path.
    Q_INVOKABLE void trashCopy(const QString &path);

    void classBegin() override { }
    void componentComplete() override;

signals:
    void folderChanged();
    void changed();

private:
    TrashController *trashController();

    TrashController *m_trash = nullptr;
    QString m_folder;
    QList<DuplicateSet> m_groups;
    bool m_scanning = true;
    QString m_error;
    quint64 m_generation = 0;
};

} // namespace tarnwick
