#pragma once

#include "features/browser/panes/pane_state.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <memory>

namespace tarnwick {

class PaneController;
class SelectedDeviceProvider;
class SettingsService;

// What the main window keeps between runs, in the settings store: its size
// and position, where the divider between the panes sits, the last folder of
// each pane (per device on the phone side) and each pane's sort. A folder
// that is gone by the next start falls back to its nearest parent that lists.
class WindowMemory : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinSplit = 0.2;
    static constexpr double kMaxSplit = 0.8;
    static constexpr int kSaveDelayMs = 500;

    WindowMemory(std::shared_ptr<SettingsService> settings, SelectedDeviceProvider &selected,
        PaneController &computerPane, PaneController &devicePane, QObject *parent = nullptr);
    ~WindowMemory() override;

    // As stored at start; not valid when nothing was stored.
    QRect geometry() const { return m_geometry; }
    // The computer pane's share of the width.
    double split() const { return m_split; }

    // Geometry arrives with every pixel of a drag; it is written once it rests.
    void setGeometry(int x, int y, int width, int height);
    void setSplit(double fraction);
    // Writes what is still waiting (the window is closing).
    void flush();

    static QString sortText(SortKey key, bool ascending);
    static std::optional<std::pair<SortKey, bool>> parseSort(const QString &text);

signals:
    void splitChanged();

private:
    void paneChanged(PaneController &pane);
    void applySort(PaneController &pane);
    void restoreDevicePane();
    QCoro::Task<void> restoreFolder(QPointer<PaneController> pane, QString folder, QString deviceId);
    void store(const char *key, const QString &value);
    QString currentDeviceId() const;

    SelectedDeviceProvider &m_device;
    PaneController &m_devicePane;
    std::shared_ptr<SettingsService> m_settings;
    QRect m_geometry;
    QRect m_pendingGeometry;
    double m_split = 0.5;
    QTimer m_geometryTimer;
    // "computer"/"device" -> "name asc" and the like
    QHash<QString, QString> m_sorts;
    // device id -> last folder shown
    QHash<QString, QString> m_deviceFolders;
    QString m_computerFolder;
    // the device whose folder and sort the device pane was last set up for
    QString m_deviceRestoredFor;
};

} // namespace tarnwick
