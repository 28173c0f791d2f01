// Fills an emulated phone's file system with a sample storage to try the
// application on by hand (scripts/phone): camera photos with their embedded
// previews, screenshots, a folder of 2,000 files, names that mean something to
// a shell, a large file, and a memory card.
//
//   emulated_phone_sample ROOT      (ROOT: the phone's "/", its folder's root/)
#include "support/jpeg_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString g_root;

// Writes under the name's exact bytes (one sample name is not UTF-8).
bool write(const QByteArray &phonePath, const QByteArray &content, qint64 daysAgo)
{
    const QByteArray path = QFile::encodeName(g_root) + phonePath;
    QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/'))));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, content.constData(), size_t(content.size())) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.constData());
        return false;
    }
    ::close(fd);
    QFile file(QFile::decodeName(path));
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTime().addDays(-daysAgo).addSecs(-3600 * (daysAgo % 13)),
            QFileDevice::FileModificationTime);
    return true;
}

QImage picture(QSize size, int hue)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv(hue % 360, 160, 240));
    gradient.setColorAt(1, QColor::fromHsv((hue + 140) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor::fromHsv((hue + 60) % 360, 90, 255));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(size.width() / 3, size.height() / 2), size.height() / 4, size.height() / 4);
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: emulated_phone_sample ROOT\n", stderr);
        return 2;
    }
    g_root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    using tarnwick::test::encodeImage;
    using tarnwick::test::jpegWithExif;
    bool ok = true;
    const QByteArray storage = "/storage/emulated/0";

    // A camera folder: photos as cameras write them, with a small preview inside.
    for (int i = 1; i <= 36; ++i) {
        const QImage photo = picture(QSize(1600, 1200), i * 37);
        const QByteArray jpeg
            = jpegWithExif(encodeImage(photo, "JPEG", 80), encodeImage(photo.scaled(160, 120), "JPEG"));
        ok = ok
            && write(storage
                    + QStringLiteral("/DCIM/Camera/IMG_20240%1_%2.jpg").arg(i % 9 + 1).arg(100000 + i * 731).toUtf8(),
                jpeg, i * 3);
    }
    for (int i = 1; i <= 6; ++i)
        ok = ok
            && write(storage + QStringLiteral("/Pictures/Screenshots/Screenshot_%1.png").arg(i).toUtf8(),
                encodeImage(picture(QSize(540, 1200), i * 61), "PNG"), i);
    ok = ok && write(storage + "/DCIM/Camera/VID_20240101_120000.mp4", QByteArray(3 * 1024 * 1024, '\x42'), 30);

    // Documents, music, downloads.
    ok = ok && write(storage + "/Documents/meeting notes.txt", "Minutes of the meeting.\n", 2);
    ok = ok && write(storage + "/Documents/Work/2024/Reports/annual report.pdf", QByteArray(2400000, 'p'), 90);
    for (int i = 1; i <= 12; ++i)
        ok = ok
            && write(storage + QStringLiteral("/Music/Album/%1 Track %1.mp3").arg(i, 2, 10, QLatin1Char('0')).toUtf8(),
                QByteArray(400000 + i * 1000, 'm'), 200);
    ok = ok && write(storage + "/Download/app-release.apk", QByteArray(800000, 'a'), 5);

    // A folder of 2,000 files.
    for (int i = 0; i < 2000; ++i)
        ok = ok
            && write(storage + QStringLiteral("/Documents/Many/note %1.txt").arg(i, 4, 10, QLatin1Char('0')).toUtf8(),
                QByteArray::number(i) + "\n", i % 400);

    // Names that mean something to a shell, a terminal or a decoder.
    const QList<QByteArray> hostile {
        "it's Bob's.txt",
        "semi;colon && echo x",
        "dollar $HOME $(id)",
        "back`id`quote",
        "star*",
        "Фото 写真 🎉.jpg",
        "-rf",
        "--help",
        "two  blanks",
        " lead",
        "trail ",
        "tab\there",
        "new\nline",
        "back\\slash",
        "x -> y",
        "quote\"d",
        "caf\xe9 \xff (not UTF-8)",
        ".hidden",
    };
    for (const QByteArray &name : hostile)
        ok = ok && write(storage + "/Hostile names/" + name, "named " + name + "\n", 1);

    // A large file, sparse here: it takes no room on this computer.
    {
        const QByteArray path = QFile::encodeName(g_root) + storage + "/Download/large.iso";
        QFile large(QFile::decodeName(path));
        ok = ok && large.open(QIODevice::WriteOnly) && large.resize(qint64(512) * 1024 * 1024);
    }

    // The memory card, a volume of its own.
    for (int i = 1; i <= 4; ++i) {
        const QImage photo = picture(QSize(1200, 900), 200 + i * 29);
        ok = ok
            && write(QStringLiteral("/storage/1234-5678/DCIM/Trip/IMG_%1.jpg").arg(i).toUtf8(),
                jpegWithExif(encodeImage(photo, "JPEG", 80), encodeImage(photo.scaled(160, 120), "JPEG")), 400 + i);
    }
    ok = ok && write("/storage/1234-5678/Movies/holiday.mp4", QByteArray(5 * 1024 * 1024, '\x17'), 420);
    return ok ? 0 : 1;
}
