#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tarnwick {

class PaneController;

// The figures of a pane's status line: how many items it lists (of how many
// while filtered), what is selected and its size, and on the phone pane the
// free space of the volume shown, read again whenever a listing comes in.
class PaneStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tarnwick::PaneController *pane READ pane WRITE setPane NOTIFY paneChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    // -1 while not known.
    Q_PROPERTY(qint64 freeBytes READ freeBytes NOTIFY textChanged)
public:
    explicit PaneStatus(QObject *parent = nullptr);

    PaneController *pane() const { return m_pane; }
    void setPane(PaneController *pane);
    QString text() const { return m_text; }
    qint64 freeBytes() const { return m_free.value_or(-1); }

    // Reads the free space again (after a transfer).
    Q_INVOKABLE void refreshFreeSpace();

    // "12 items", "3 of 12", then " · 2 selected, 4.0 KB" and " · 1.2 GB free".
    static QString compose(
        int shown, int total, bool filtered, int selected, qint64 selectedBytes, std::optional<qint64> free);

signals:
    void paneChanged();
    void textChanged();

private:
    void update();
    QCoro::Task<void> readFreeSpace();

    QPointer<PaneController> m_pane;
    QString m_text;
    std::optional<qint64> m_free;
    QString m_freeFolder;
    bool m_wasLoading = false;
    quint64 m_asked = 0;
};

} // namespace tarnwick
