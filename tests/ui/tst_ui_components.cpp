#include "core/state/container.h"
#include "core/theme/app_theme.h"
#include "data/settings/settings_service.h"
#include "features/settings/theme_controller.h"
#include "features/shell/shell_providers.h"
#include "support/quick_support.h"
#include "support/test_support.h"
#include "ui/snackbar_queue.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAnimationDriver>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using tarnwick::test::findItem;
using tarnwick::test::spinUntil;

namespace {

// Animation time that moves only when the test says so.
class ManualClock : public QAnimationDriver {
public:
    void advanceBy(qint64 ms)
    {
        m_now += ms;
        advance();
    }
    qint64 elapsed() const override { return m_now; }

private:
    qint64 m_now = 0;
};

QColor roleOf(const QObject *theme, const char *role)
{
    return theme->property(role).value<QColor>();
}

} // namespace

class UiComponentsTest : public QObject {
    Q_OBJECT

    QQmlEngine *m_engine = nullptr;
    QStringList m_warnings;

    QObject *theme()
    {
        QQmlComponent component(m_engine);
        component.setData("import QtQml\nimport Tarnwick.Ui\nQtObject { property QtObject theme: Theme }\n",
            QUrl(QStringLiteral("qrc:/test/ThemeProbe.qml")));
        std::unique_ptr<QObject> probe(component.create());
        if (!probe) {
            qWarning() << component.errorString();
            return nullptr;
        }
        return probe->property("theme").value<QObject *>();
    }

    std::unique_ptr<QQuickView> view(const QByteArray &qml)
    {
        auto view = std::make_unique<QQuickView>(m_engine, nullptr);
        QQmlComponent component(m_engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/View.qml")));
        auto *root = qobject_cast<QQuickItem *>(component.create());
        if (!root) {
            qWarning() << component.errorString();
            return nullptr;
        }
        view->setContent(QUrl(), nullptr, root);
        view->resize(800, 600);
        view->show();
        return view;
    }

    void pressAccessibly(QObject *item)
    {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
        QVERIFY(iface);
        QVERIFY(iface->actionInterface());
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }

private slots:
    void init()
    {
        m_engine = new QQmlEngine;
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_warnings.clear();
        connect(m_engine, &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
            for (const QQmlError &w : warnings)
                m_warnings << w.toString();
        });
    }

    void cleanup()
    {
        delete m_engine;
        m_engine = nullptr;
    }

    void themeHoldsEveryRoleOfTheScheme_data()
    {
        QTest::addColumn<QString>("seed");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("dark");
        QTest::newRow("teal light") << QStringLiteral("Teal") << QStringLiteral("light") << false;
        QTest::newRow("orange dark") << QStringLiteral("Orange") << QStringLiteral("dark") << true;
        QTest::newRow("unknown seed draws teal") << QStringLiteral("Magenta") << QStringLiteral("dark") << true;
    }

    void themeHoldsEveryRoleOfTheScheme()
    {
        QFETCH(QString, seed);
        QFETCH(QString, mode);
        QFETCH(bool, dark);
        QObject *t = theme();
        QVERIFY(t);
        t->setProperty("seedName", seed);
        t->setProperty("mode", mode);
        QCOMPARE(t->property("dark").toBool(), dark);

        const theme::AppTheme expected
            = theme::buildAppTheme(seed, dark ? theme::Brightness::dark : theme::Brightness::light);
        const auto &names = theme::colorRoleNames();
        QVERIFY(
            spinUntil([&] { return roleOf(t, "surface") == expected.scheme.color(theme::ColorRole::surface); }, 3000));
        for (std::size_t i = 0; i < names.size(); ++i)
            QCOMPARE(roleOf(t, names[i]).name(), expected.scheme.color(static_cast<theme::ColorRole>(i)).name());
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(QLatin1Char('\n'))));
    }

    void themeChangeAnimatesOver200ms()
    {
        QObject *t = theme();
        QVERIFY(t);
        t->setProperty("mode", QStringLiteral("light"));
        const QColor light = theme::buildAppTheme(QStringLiteral("Teal"), theme::Brightness::light)
                                 .scheme.color(theme::ColorRole::surface);
        const QColor dark = theme::buildAppTheme(QStringLiteral("Teal"), theme::Brightness::dark)
                                .scheme.color(theme::ColorRole::surface);
        QVERIFY(spinUntil([&] { return roleOf(t, "surface") == light; }, 3000));

        ManualClock clock;
        clock.install();
        t->setProperty("mode", QStringLiteral("dark"));
        // The change starts from the colour shown and runs for 200 ms.
        QCOMPARE(roleOf(t, "surface"), light);
        QCOMPARE(t->property("animationDuration").toInt(), 200);
        QVERIFY(t->property("animating").toBool());
        test::spinFor(50); // the animation registers with the clock in later turns of the loop
        clock.advanceBy(100);
        const QColor midway = roleOf(t, "surface");
        QVERIFY(midway != light && midway != dark);
        QVERIFY(midway.lightness() < light.lightness() && midway.lightness() > dark.lightness());
        clock.advanceBy(100);
        QCOMPARE(roleOf(t, "surface"), dark);
        QVERIFY(!t->property("animating").toBool());
    }

    void themeFollowsTheThemeSettings()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("settings.ini"));
        QSettings(file, QSettings::IniFormat)
            .setValue(QLatin1String(SettingsService::kThemeSeed), QStringLiteral("Blue"));
        state::Container container;
        provideStartupServices(container,
            std::make_shared<SettingsService>(std::make_unique<QSettings>(file, QSettings::IniFormat)), nullptr,
            nullptr);
        container.attachTo(m_engine);

        // The wiring the application window uses.
        QQmlComponent component(m_engine);
        component.setData("import QtQuick\nimport Tarnwick.Ui\nimport Tarnwick.Settings\nItem {\n"
                          "  property QtObject theme: Theme\n"
                          "  Binding { target: Theme; property: 'seedName'; value: ThemeSettings.seedName }\n"
                          "  Binding { target: Theme; property: 'mode'; value: ThemeSettings.mode }\n"
                          "  function choose(m) { ThemeSettings.setMode(m) }\n}\n",
            QUrl(QStringLiteral("qrc:/test/Wiring.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *t = root->property("theme").value<QObject *>();
        QCOMPARE(t->property("seedName").toString(), QStringLiteral("Blue"));
        QCOMPARE(t->property("mode").toString(), QStringLiteral("system"));

        auto &controller = container.get<ThemeController>();
        controller.setSeed(QStringLiteral("Orange"));
        controller.setMode(ThemeMode::dark);
        QCOMPARE(t->property("seedName").toString(), QStringLiteral("Orange"));
        QCOMPARE(t->property("mode").toString(), QStringLiteral("dark"));
        QVERIFY(t->property("dark").toBool());

        QMetaObject::invokeMethod(root.get(), "choose", Q_ARG(QVariant, QStringLiteral("light")));
        QCOMPARE(controller.value().mode, ThemeMode::light);
        QCOMPARE(t->property("mode").toString(), QStringLiteral("light"));
        // A name that is no mode changes nothing.
        QMetaObject::invokeMethod(root.get(), "choose", Q_ARG(QVariant, QStringLiteral("Dark")));
        QCOMPARE(controller.value().mode, ThemeMode::light);
        root.reset();
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(QLatin1Char('\n'))));
    }

    void galleryLoadsWithoutWarnings()
    {
        auto v = view("import QtQuick\nimport Tarnwick.Ui\nGallery { width: 1280; height: 1040; showcase: true }\n");
        QVERIFY(v);
        QVERIFY(QTest::qWaitForWindowExposed(v.get()));
        QTest::qWait(300);
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(QLatin1Char('\n'))));

        // Icon-only buttons are named by their tooltip.
        QQuickItem *refresh = findItem(v->rootObject(), QStringLiteral("galleryRefresh"));
        QVERIFY(refresh);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(refresh);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Refresh"));
    }

    void buttonsAnswerTheAccessiblePressAction()
    {
        auto v = view(
            "import QtQuick\nimport Tarnwick.Ui\nColumn {\n"
            "  property int filled: 0\n  property int icon: 0\n  property int chosen: -1\n"
            "  FilledButton { objectName: 'filled'; text: 'Copy'; onClicked: parent.filled++ }\n"
            "  IconButton { objectName: 'icon'; iconName: 'refresh'; toolTip: 'Refresh'; onClicked: parent.icon++ }\n"
            "  SegmentedButton { objectName: 'mode'; width: 300; model: ['System', 'Light', 'Dark'];\n"
            "    currentIndex: 0; onActivated: index => parent.chosen = index }\n"
            "}\n");
        QVERIFY(v);
        QVERIFY(QTest::qWaitForWindowExposed(v.get()));
        QQuickItem *root = v->rootObject();
        pressAccessibly(findItem(root, QStringLiteral("filled")));
        pressAccessibly(findItem(root, QStringLiteral("icon")));
        pressAccessibly(findItem(root, QStringLiteral("modeSegment2")));
        QCOMPARE(root->property("filled").toInt(), 1);
        QCOMPARE(root->property("icon").toInt(), 1);
        QCOMPARE(root->property("chosen").toInt(), 2);
        QCOMPARE(findItem(root, QStringLiteral("mode"))->property("currentIndex").toInt(), 2);
    }

    void promptDialogConfirmsOnlyAnAnswer()
    {
        auto v = view("import QtQuick\nimport Tarnwick.Ui\nItem {\n"
                      "  property string answer: ''\n  property alias dialog: prompt\n"
                      "  PromptDialog { id: prompt; title: 'New folder'; label: 'Folder name'; confirmText: 'Create';\n"
                      "    onAccepted: parent.answer = text }\n"
                      "}\n");
        QVERIFY(v);
        QVERIFY(QTest::qWaitForWindowExposed(v.get()));
        auto *dialog = v->rootObject()->property("dialog").value<QObject *>();
        QVERIFY(dialog);
        QMetaObject::invokeMethod(dialog, "open");
        QVERIFY(spinUntil([&] { return dialog->property("opened").toBool(); }));

        auto *confirm = dialog->findChild<QQuickItem *>(QStringLiteral("confirmButton"));
        auto *field = dialog->findChild<QQuickItem *>(QStringLiteral("promptField"));
        QVERIFY(confirm && field);
        QVERIFY(field->hasActiveFocus());
        QVERIFY(!confirm->isEnabled());
        for (const char c : QByteArrayLiteral("Holiday"))
            QTest::keyClick(v.get(), c);
        QVERIFY(confirm->isEnabled());
        QTest::keyClick(v.get(), Qt::Key_Return);
        QCOMPARE(v->rootObject()->property("answer").toString(), QStringLiteral("Holiday"));
        QVERIFY(spinUntil([&] { return !dialog->property("visible").toBool(); }));
    }

    void snackbarQueueShowsOneAtATime()
    {
        SnackbarQueue queue;
        QSignalSpy actions(&queue, &SnackbarQueue::actionTriggered);
        const int first = queue.post(QStringLiteral("one"), QString(), 40);
        const int offer
            = queue.post(QStringLiteral("Pixel connected over USB"), QStringLiteral("Make wireless"), 40, true);
        queue.post(QStringLiteral("three"));
        QCOMPARE(queue.currentId(), first);
        QCOMPARE(queue.text(), QStringLiteral("one"));
        QCOMPARE(queue.waiting(), 2);

        // A message without persistence goes when its time is up; a persistent one stays.
        QVERIFY(spinUntil([&] { return queue.currentId() == offer; }, 2000));
        QCOMPARE(queue.actionText(), QStringLiteral("Make wireless"));
        test::spinFor(150);
        QCOMPARE(queue.currentId(), offer);

        queue.triggerAction();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first().first().toInt(), offer);
        QCOMPARE(queue.text(), QStringLiteral("three"));
        QCOMPARE(queue.waiting(), 0);

        queue.dismiss();
        QVERIFY(!queue.showing());
        queue.triggerAction();
        QCOMPARE(actions.size(), 1);
    }

    void snackbarRemoveAllClearsShownAndWaiting()
    {
        SnackbarQueue queue;
        queue.post(QStringLiteral("offer"), QStringLiteral("Make wireless"), 6000, true);
        queue.post(QStringLiteral("later"));
        queue.removeAll();
        QVERIFY(!queue.showing());
        QCOMPARE(queue.waiting(), 0);
        QCOMPARE(queue.text(), QString());
        // The queue works on after being emptied.
        queue.post(QStringLiteral("again"));
        QCOMPARE(queue.text(), QStringLiteral("again"));
    }
};

QTEST_MAIN(UiComponentsTest)
#include "tst_ui_components.moc"
