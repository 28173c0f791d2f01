#pragma once

#include "core/models/search_batch.h"
#include "core/models/transfer_options.h"
#include "features/browser/search/search_result_model.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace tarnwick {

class PaneController;
class SelectedSourceProvider;
class TransferController;

// "Search phone…": finds names under the phone pane's folder, through the
// selected source, and shows them as they arrive. One search at a time; a new
// one, stop() and the controller's end stop the one under way at once.
//
// In QML it finds the state graph through its engine.
class PhoneSearchController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The folder the last search went through, else the phone pane's.
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    // A search was started (so an empty result means "nothing found").
    Q_PROPERTY(bool searched READ searched NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // "{n} found"
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    // How the search ended when that matters: at a limit, stopped, folders left out.
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(tarnwick::SearchResultModel *results READ results CONSTANT)
public:
    explicit PhoneSearchController(QObject *parent = nullptr);
    PhoneSearchController(SelectedSourceProvider &source, PaneController &devicePane, TransferController &transfers,
        QObject *parent = nullptr);
    ~PhoneSearchController() override;

    QString folder() const;
    QString text() const { return m_text; }
    bool searching() const { return m_searching; }
    bool searched() const { return m_searched; }
    int count() const { return m_results.count(); }
    QString countText() const { return QStringLiteral("%1 found").arg(count()); }
    QString note() const { return m_note; }
    QString error() const { return m_error; }
    QString emptyText() const;
    SearchResultModel *results() { return &m_results; }

    void setLimits(const SearchLimits &limits) { m_limits = limits; }

    // Completes when the search has ended, however it ended.
    QCoro::Task<void> search(QString text);
    // Opens the result's folder in the phone pane and selects it there;
    // revealed() follows once it is shown.
    QCoro::Task<void> open(int row);

    Q_INVOKABLE void start(const QString &text) { search(text); }
    Q_INVOKABLE void stop();
    Q_INVOKABLE void openResult(int row) { open(row); }
    // Hands the result to the transfer controller, as the pane's own copy does.
    Q_INVOKABLE void copyToComputer(int row);

signals:
    void changed();
    void revealed(const QString &path);

private:
    bool attachToEngineGraph();
    void finish(const QString &note, const QString &error);

    SelectedSourceProvider *m_source = nullptr;
    PaneController *m_devicePane = nullptr;
    TransferController *m_transfers = nullptr;
    SearchResultModel m_results;
    SearchLimits m_limits;
    std::shared_ptr<CancelToken> m_cancel;
    quint64 m_generation = 0;
    QString m_folder;
    QString m_text;
    QString m_note;
    QString m_error;
    bool m_searching = false;
    bool m_searched = false;
};

} // namespace tarnwick
