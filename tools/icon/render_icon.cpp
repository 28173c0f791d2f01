// Build-time tool: renders the application icon's SVG to PNG files.
//   tarnwick-render-icon ICON.svg SIZE:OUT.png [SIZE:OUT.png ...]
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Renders into images only; no display is needed on any platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: %s ICON.svg SIZE:OUT.png...\n", argv[0]);
        return 2;
    }
    QSvgRenderer renderer(arguments.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "%s: not a valid SVG file\n", qPrintable(arguments.at(1)));
        return 1;
    }
    for (const QString &target : arguments.mid(2)) {
        bool ok = false;
        const int size = target.section(QLatin1Char(':'), 0, 0).toInt(&ok);
        const QString path = target.section(QLatin1Char(':'), 1);
        if (!ok || size <= 0 || path.isEmpty()) {
            std::fprintf(stderr, "%s: expected SIZE:OUT.png\n", qPrintable(target));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "%s: cannot be written\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
