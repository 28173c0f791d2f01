#pragma once

// The emulated phone the window benchmarks run against.

#include "support/browser_fixture.h"

#include <functional>

namespace tarnwick::bench {

inline const QString kBenchPhone = QStringLiteral("P1");

// Attaches the phone to the fake adb; its storage folder.
inline QString addBenchPhone(test::FakeAdb &fake)
{
    fake.addPhone({ kBenchPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
    return fake.storage(kBenchPhone);
}

// `count` files IMG_000000.jpg, IMG_000001.jpg… in `folder`, file i of
// `size(i)` bytes.
inline void writeNumberedImages(const QString &folder, int count, const std::function<qsizetype(int)> &size)
{
    for (int i = 0; i < count; ++i)
        test::writeFile(
            folder + QStringLiteral("/IMG_%1.jpg").arg(i, 6, 10, QLatin1Char('0')), QByteArray(size(i), 'x'));
}

} // namespace tarnwick::bench
