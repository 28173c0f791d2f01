#include "data/fs/file_digest.h"

#include "core/async/cancel_token.h"
#include "core/errors/errors.h"

#include <QCryptographicHash>
#include <QFile>

namespace tarnwick {

QString fileDigest(const QString &path, DigestKind kind, const CancelToken *cancel)
{
    if (kind == DigestKind::none)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(kind == DigestKind::sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Md5);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (cancel && cancel->cancelled())
            throw CancelledException();
        const qint64 read = file.read(block.data(), block.size());
        if (read < 0)
            return {};
        if (read == 0)
            break;
        hash.addData(QByteArrayView(block.constData(), read));
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace tarnwick
