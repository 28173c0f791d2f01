// Shows the component gallery, or renders it to a PNG file.
//
//   tarnwick-gallery [--seed NAME] [--mode system|light|dark] [--output FILE.png]
//                    [--width W] [--height H]

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Tarnwick_UiPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption seed(
        QStringLiteral("seed"), QStringLiteral("Seed colour name."), QStringLiteral("name"), QStringLiteral("Teal"));
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("system, light or dark."),
        QStringLiteral("mode"), QStringLiteral("light"));
    const QCommandLineOption output(
        QStringLiteral("output"), QStringLiteral("Render to this PNG file and quit."), QStringLiteral("file"));
    const QCommandLineOption width(
        QStringLiteral("width"), QStringLiteral("Width in pixels."), QStringLiteral("px"), QStringLiteral("1280"));
    const QCommandLineOption height(
        QStringLiteral("height"), QStringLiteral("Height in pixels."), QStringLiteral("px"), QStringLiteral("1040"));
    parser.addOptions({ seed, mode, output, width, height });
    parser.process(app);

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    QStringList problems;
    QObject::connect(view.engine(), &QQmlEngine::warnings, &view, [&problems](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            problems.append(warning.toString());
    });
    const bool render = parser.isSet(output);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({ { QStringLiteral("showcase"), render } });
    view.setSource(QUrl(QStringLiteral("qrc:/Tarnwick/Ui/Gallery.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError &error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return 1;
    }

    // The theme is a singleton of the engine; the gallery's own choosers set it.
    QQmlComponent setter(view.engine());
    setter.setData(QByteArrayLiteral("import QtQml\nimport Tarnwick.Ui\nQtObject {\n"
                                     "  required property string seed\n  required property string mode\n"
                                     "  Component.onCompleted: { Theme.seedName = seed; Theme.mode = mode }\n}\n"),
        QUrl(QStringLiteral("qrc:/gallery-setter.qml")));
    std::unique_ptr<QObject> applied(setter.createWithInitialProperties(
        { { QStringLiteral("seed"), parser.value(seed) }, { QStringLiteral("mode"), parser.value(mode) } }));
    if (!applied) {
        std::fprintf(stderr, "%s\n", qPrintable(setter.errorString()));
        return 1;
    }

    view.resize(parser.value(width).toInt(), parser.value(height).toInt());
    view.setTitle(QStringLiteral("Component gallery"));
    view.show();
    if (!render)
        return app.exec();

    // Hover over one icon button so that its tooltip is in the picture, then
    // give the colour animation, the dialogs and the tooltip time to settle.
    QTimer::singleShot(300, &view, [&view] {
        auto *target = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("galleryRefresh"));
        if (!target)
            return;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QMouseEvent move(
            QEvent::MouseMove, centre, view.mapToGlobal(centre), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
    });
    int status = 0;
    QTimer::singleShot(1200, &view, [&] {
        const QImage image = view.grabWindow();
        if (image.isNull() || !image.save(parser.value(output))) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(parser.value(output)));
            status = 1;
        }
        for (const QString &problem : std::as_const(problems))
            std::fprintf(stderr, "%s\n", qPrintable(problem));
        if (!problems.isEmpty())
            status = 1;
        QCoreApplication::exit(status);
    });
    app.exec();
    return status;
}
