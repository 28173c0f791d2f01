#include "core/version/version.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Makes the Debian package from this build tree, as scripts/package does, and
// looks inside it.
class DebianPackageTest : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };

    static Run run(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
        }
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()) };
    }

    QTemporaryDir m_out;
    QString m_deb;
    QString m_root;

    QString field(const QString &name) const
    {
        return run(QStringLiteral("dpkg-deb"), { QStringLiteral("-f"), m_deb, name }).out.trimmed();
    }

private slots:
    void initTestCase()
    {
#ifndef Q_OS_LINUX
        QSKIP("Debian packages are made on Linux only");
#endif
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty())
            QSKIP("dpkg-deb is not installed");
        // gzip: the test checks contents, not the compression scripts/package uses.
        const Run cpack = run(QStringLiteral(TARNWICK_CPACK),
            { QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                QStringLiteral(TARNWICK_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), m_out.path(),
                QStringLiteral("-D"), QStringLiteral("CPACK_DEBIAN_COMPRESSION_TYPE=gzip") },
            240000);
        QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.out + cpack.err));
        const QStringList debs = QDir(m_out.path()).entryList({ QStringLiteral("*.deb") }, QDir::Files);
        QCOMPARE(debs.size(), 1);
        m_deb = QDir(m_out.path()).filePath(debs.first());
        m_root = m_out.filePath(QStringLiteral("root"));
        const Run extract = run(QStringLiteral("dpkg-deb"), { QStringLiteral("-x"), m_deb, m_root });
        QVERIFY2(extract.exitCode == 0, qPrintable(extract.err));
    }

    void controlFieldsNameVersionAndDependencies()
    {
        QCOMPARE(field(QStringLiteral("Package")), QStringLiteral("android-tarnwick"));
        QCOMPARE(field(QStringLiteral("Version")), QStringLiteral(TARNWICK_VERSION_STRING "-" TARNWICK_BUILD_STRING));
        const QString depends = field(QStringLiteral("Depends"));
        // Found by the library scan, and the QML modules it cannot see.
        for (const char *package : { "libc6", "libqt6quick6", "libqt6network6", "libzip4",
                 "qml6-module-qtquick-controls", "qml6-module-qtquick-layouts", "libqt6sql6-sqlite" })
            QVERIFY2(depends.contains(QLatin1String(package)), qPrintable(package + (": " + depends)));
        QCOMPARE(field(QStringLiteral("Recommends")), QStringLiteral("adb"));
    }

    void binaryIsOnPathAndRuns()
    {
        const QString binary = m_root + QStringLiteral("/usr/bin/android-tarnwick");
        QVERIFY(QFileInfo(binary).isExecutable());
        const Run version = run(binary, { QStringLiteral("--version") });
        QCOMPARE(version.exitCode, 0);
        QVERIFY2(version.out.startsWith(QStringLiteral("Android Tarnwick " TARNWICK_VERSION_STRING " (build ")),
            qPrintable(version.out));
    }

    void desktopEntryIsValid()
    {
        const QString entry = m_root + QStringLiteral("/usr/share/applications/android-tarnwick.desktop");
        QVERIFY(QFileInfo::exists(entry));
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing (scripts/setup installs it)");
        const Run check = run(validator, { entry });
        QCOMPARE(check.exitCode, 0);
        QCOMPARE(check.out + check.err, QString());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("Exec=android-tarnwick")));
        QVERIFY(lines.contains(QStringLiteral("Icon=android-tarnwick")));
        QVERIFY(lines.contains(QStringLiteral("Name=Android Tarnwick")));
    }

    void iconsInEveryHicolorSize_data()
    {
        QTest::addColumn<int>("size");
        for (int size : { 16, 24, 32, 48, 64, 128, 256, 512 })
            QTest::addRow("%dpx", size) << size;
    }

    void iconsInEveryHicolorSize()
    {
        QFETCH(int, size);
        const QImage icon(
            m_root + QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/android-tarnwick.png").arg(size));
        QCOMPARE(icon.size(), QSize(size, size));
        // Drawn, not blank: the centre is opaque, the corner clear.
        QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    }

    void scalableIcon()
    {
        QVERIFY(
            QFileInfo(m_root + QStringLiteral("/usr/share/icons/hicolor/scalable/apps/android-tarnwick.svg")).isFile());
    }
};

QTEST_GUILESS_MAIN(DebianPackageTest)
#include "tst_debian_package.moc"
