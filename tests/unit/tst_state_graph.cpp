#include "core/state/async_holder.h"
#include "core/state/container.h"
#include "core/state/fixed_holder.h"
#include "core/state/tick_holder.h"
#include "features/shell/shell_providers.h"
#include "support/test_support.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>
#include <deque>

using namespace tarnwick;
using namespace tarnwick::state;
using namespace std::chrono_literals;

namespace {

// A holder the test sets by hand.
class Source : public ValueHolder<int> {
public:
    static std::unique_ptr<Source> create(Container &) { return std::unique_ptr<Source>(new Source); }
    void set(int v) { publish(v); }
};

// Watches Source and keeps its value halved; counts its builds.
class Half : public ValueHolder<int> {
public:
    explicit Half(Source &source)
        : ValueHolder(source.value() / 2)
        , m_source(source)
    {
        watch(source, [this] {
            ++builds;
            publish(m_source.value() / 2);
        });
    }
    static std::unique_ptr<Half> create(Container &c) { return std::make_unique<Half>(c.get<Source>()); }
    int builds = 0;

private:
    Source &m_source;
};

// Watches Half: proves a chain stops where a value did not change.
class HalfWatcher : public ValueHolder<int> {
public:
    explicit HalfWatcher(Half &half)
        : ValueHolder(half.value())
    {
        watch(half, [this, &half] {
            ++builds;
            publish(half.value());
        });
    }
    static std::unique_ptr<HalfWatcher> create(Container &c) { return std::make_unique<HalfWatcher>(c.get<Half>()); }
    int builds = 0;
};

// Each build takes the next scripted step: wait, then return or fail.
struct Step {
    int delayMs;
    int result;
    bool fail = false;
};

class Scripted : public AsyncHolder<int> {
public:
    explicit Scripted(int firstRetryMs = kFirstRetryMs)
        : AsyncHolder(firstRetryMs)
    {
    }
    static std::unique_ptr<Scripted> create(Container &) { return std::make_unique<Scripted>(); }
    std::deque<Step> steps;
    int started = 0;

protected:
    QCoro::Task<int> build() override
    {
        ++started;
        const Step step = steps.empty() ? Step { 0, -1, true } : steps.front();
        if (!steps.empty())
            steps.pop_front();
        co_await QCoro::sleepFor(std::chrono::milliseconds(step.delayMs));
        if (step.fail)
            throw AppException(QStringLiteral("build %1 failed").arg(step.result));
        co_return step.result;
    }
};

} // namespace

class StateGraphTest : public QObject {
    Q_OBJECT
private slots:
    void holdersAreBuiltOnceAndKept()
    {
        Container c;
        QVERIFY(!c.isBuilt<Half>());
        Half &first = c.get<Half>();
        QVERIFY(c.isBuilt<Source>());
        QCOMPARE(&c.get<Half>(), &first);
    }

    void watchersRebuildOnChangeAndEqualValuesNotifyNobody()
    {
        Container c;
        Source &source = c.get<Source>();
        Half &half = c.get<Half>();
        HalfWatcher &watcher = c.get<HalfWatcher>();
        QSignalSpy sourceSpy(&source, &HolderBase::changed);
        QSignalSpy halfSpy(&half, &HolderBase::changed);

        source.set(4);
        QCOMPARE(half.value(), 2);
        QCOMPARE(watcher.value(), 2);
        QCOMPARE(half.builds, 1);
        QCOMPARE(watcher.builds, 1);

        source.set(4); // equal: nobody hears of it
        QCOMPARE(sourceSpy.count(), 1);
        QCOMPARE(half.builds, 1);

        source.set(5); // changed, but the half is still 2: the chain stops there
        QCOMPARE(half.builds, 2);
        QCOMPARE(halfSpy.count(), 1);
        QCOMPARE(watcher.builds, 1);
    }

    void fixedHoldersFailWhenNotGiven()
    {
        Container c;
        const auto message = [&](auto get) {
            try {
                get();
            } catch (const AppException &e) {
                return e.message();
            }
            return QString();
        };
        QCOMPARE(message([&] { c.get<SettingsServiceProvider>().value(); }),
            QStringLiteral("settingsServiceProvider must be overridden"));
        QCOMPARE(message([&] { c.get<IndexCacheProvider>().value(); }),
            QStringLiteral("indexCacheProvider must be overridden"));
        QCOMPARE(message([&] { c.get<TrashServiceProvider>().value(); }),
            QStringLiteral("trashServiceProvider must be overridden"));
    }

    void asyncKeepsLastValueWhileBuildingAndOnlyNewestPublishes()
    {
        Container c;
        Scripted &h = c.get<Scripted>();
        h.steps = { { 0, 1 }, { 300, 2 }, { 20, 3 } };
        h.rebuild();
        QVERIFY(test::spinUntil([&] { return !h.value().loading; }));
        QCOMPARE(h.value().data, std::optional<int>(1));

        QList<AsyncValue<int>> seen;
        connect(&h, &HolderBase::changed, this, [&] { seen.append(h.value()); });
        h.rebuild(); // slow build, result 2
        QVERIFY(h.value().loading);
        QCOMPARE(h.value().data, std::optional<int>(1)); // last value still offered
        h.rebuild(); // fast build, result 3, supersedes the slow one
        test::spinFor(450);
        QCOMPARE(h.value().data, std::optional<int>(3));
        QVERIFY(!h.value().loading);
        for (const auto &value : seen)
            QVERIFY2(value.data != std::optional<int>(2), "a superseded build published its result");
    }

    void failedBuildKeepsValueAndIsRetriedWithBackoff()
    {
        Container c;
        Scripted &h = c.get<Scripted>();
        h.steps = { { 0, 7 } };
        h.rebuild();
        QVERIFY(test::spinUntil([&] { return !h.value().loading; }));

        h.steps = { { 0, 1, true }, { 0, 2, true }, { 0, 9 } };
        h.rebuild();
        QVERIFY(test::spinUntil([&] { return h.value().hasError(); }));
        QCOMPARE(h.value().error, QStringLiteral("Exception: build 1 failed"));
        QCOMPARE(h.value().data, std::optional<int>(7)); // kept beside the error
        QVERIFY(test::spinUntil([&] { return h.value().data == std::optional<int>(9); }, 3000));
        QVERIFY(!h.value().hasError());
        QCOMPARE(h.started, 4);
    }

    void retriesStopAfterTenAndRestartOnRebuild()
    {
        // Same schedule scaled down: 1, 2, 4, ... ms, capped at 32 ms.
        Scripted h(1);
        h.rebuild(); // no steps: every build fails
        QVERIFY(test::spinUntil([&] { return h.started == 11; }, 3000));
        test::spinFor(300);
        QCOMPARE(h.started, 11); // the first build and ten retries, then no more
        QVERIFY(h.value().hasError());

        h.steps = { { 0, 5 } };
        h.rebuild(); // a new build starts afresh
        QVERIFY(test::spinUntil([&] { return h.value().data == std::optional<int>(5); }));
        QVERIFY(!h.value().hasError());
    }

    void retryPausesDouble()
    {
        Container c;
        Scripted &h = c.get<Scripted>();
        h.steps = { { 0, 1, true }, { 0, 2, true }, { 0, 3, true }, { 0, 4 } };
        QElapsedTimer timer;
        timer.start();
        h.rebuild();
        QVERIFY(test::spinUntil([&] { return h.value().data == std::optional<int>(4); }, 3000));
        // 200 + 400 + 800 ms of pauses.
        QVERIFY2(
            timer.elapsed() >= 1260, qPrintable(QString::number(timer.elapsed()))); // coarse timers may fire 5% early
    }

    void tickAdvances()
    {
        TickHolder tick(20);
        QSignalSpy spy(&tick, &HolderBase::changed);
        QVERIFY(test::spinUntil([&] { return tick.value() >= 2; }, 2000));
        QVERIFY(spy.count() >= 2);
    }
};

QTEST_GUILESS_MAIN(StateGraphTest)
#include "tst_state_graph.moc"
