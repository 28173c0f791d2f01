#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace tarnwick {

class CancelToken;
class PaneController;

// The size of a folder of a pane and how many items it holds, walked off the
// window's thread (the phone's through adb) when asked; cancelled when asked
// again, cancelled or gone.
class FolderMeasure : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tarnwick::PaneController *pane MEMBER m_pane NOTIFY paneChanged)
    Q_PROPERTY(bool measuring READ measuring NOTIFY changed)
    // "" until measured; "4.2 MB in 12 items", or why it could not be.
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    explicit FolderMeasure(QObject *parent = nullptr);
    ~FolderMeasure() override;

    bool measuring() const { return m_measuring; }
    QString text() const { return m_text; }

    Q_INVOKABLE void measure(const QString &folder);
    Q_INVOKABLE void cancel();

    // "4.2 MB in 12 items"
    static QString describe(qint64 bytes, qsizetype items);

signals:
    void paneChanged();
    void changed();

private:
    QCoro::Task<void> walk(QString folder, std::shared_ptr<CancelToken> token);

    QPointer<PaneController> m_pane;
    std::shared_ptr<CancelToken> m_token;
    bool m_measuring = false;
    QString m_text;
};

} // namespace tarnwick
