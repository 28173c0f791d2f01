#pragma once

#include <QPointer>
#include <QQuickAsyncImageProvider>
#include <atomic>

namespace tarnwick {

class PhoneThumbnails;

// "image://phonethumb/…" (PhoneThumbnails::source): QML asks from its image
// loading thread; the work happens on the interface thread, where the phone
// is read, and a row that goes away before its thumbnail arrives cancels it.
class PhoneThumbnailProvider : public QQuickAsyncImageProvider {
public:
    static constexpr int defaultEdge = 64;

    explicit PhoneThumbnailProvider(PhoneThumbnails *thumbnails);
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

private:
    QPointer<PhoneThumbnails> m_thumbnails;
    std::atomic<quint64> m_next { 0 };
};

} // namespace tarnwick
