#include "features/browser/transfers/transfer_status.h"

#include "core/models/path_text.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

QString countText(int count)
{
    return QLocale(QLocale::English).toString(count);
}

QString durationText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

} // namespace

QString transferStatusLine(const TransferState &state)
{
    if (state.error)
        return QStringLiteral("Failed: ") + *state.error;
    if (state.cancelled)
        return QStringLiteral("Cancelled after %1 of %2").arg(state.finished).arg(state.total);
    if (state.done) {
        QStringList parts;
        if (!state.mismatched.isEmpty()) {
            const int checked = state.verifiedCount + int(state.mismatched.size());
            parts << QStringLiteral("⚠ %1 of %2 with size mismatch: %3")
                         .arg(state.mismatched.size())
                         .arg(checked)
                         .arg(state.mismatched.join(QStringLiteral(", ")));
        } else if (state.verifiedCount > 0
            || (state.skipped == 0 && state.differs.isEmpty() && state.alreadyThere == 0)) {
            parts << QStringLiteral("Done — %1 verified ✓").arg(countText(state.verifiedCount));
        }
        if (state.alreadyThere > 0)
            parts << (parts.isEmpty() ? QStringLiteral("Done — %1 already there") : QStringLiteral("%1 already there"))
                         .arg(countText(state.alreadyThere));
        if (state.contentChecked > 0 && !state.digestName.isEmpty())
            parts << QStringLiteral("contents checked by %1").arg(state.digestName);
        if (!state.contentUnchecked.isEmpty())
            parts << QStringLiteral("contents not checked: ") + state.contentUnchecked;
        for (const QString &name : state.differs) {
            parts << (state.move ? QStringLiteral("%1: the copy differs from the original; original kept")
                                 : QStringLiteral("%1: the copy differs from the original"))
                         .arg(name);
        }
        if (state.skipped > 0)
            parts << (parts.isEmpty() ? QStringLiteral("Done — %1 skipped") : QStringLiteral("%1 skipped"))
                         .arg(state.skipped);
        if (!state.originalKept.isEmpty())
            parts << QStringLiteral("Copied; original kept: ") + state.originalKept;
        return parts.join(QStringLiteral(" · "));
    }
    if (state.conflict)
        return QStringLiteral("Waiting for your choice: %1").arg(state.conflict->name);
    const QString verb = state.move ? QStringLiteral("Moving") : QStringLiteral("Copying");
    const int percent = int(std::lround(std::clamp(state.fraction, 0.0, 1.0) * 100));
    if (state.total < 2)
        return QStringLiteral("%1 %2  %3%").arg(verb, state.name).arg(percent);
    return QStringLiteral("%1 %2 of %3: %4  %5%")
        .arg(verb)
        .arg(state.index)
        .arg(state.total)
        .arg(state.name)
        .arg(percent);
}

QString transferConflictSummary(const TransferState &state)
{
    if (state.itemsTotal < 2)
        return {};
    QString line = QStringLiteral("%1 of %2 need an answer")
                       .arg(countText(std::max(1, state.needAnswer)), countText(state.itemsTotal));
    if (state.plannedThere > 0)
        line += QStringLiteral(" · %1 already there").arg(countText(state.plannedThere));
    return line;
}

QString transferDetailLine(const TransferState &state)
{
    // A batch that stopped says what became of the items it did not reach.
    if (state.error && state.total > 1) {
        return QStringLiteral("%1 of %2 done · %3 not copied")
            .arg(state.finished)
            .arg(state.total)
            .arg(state.total - state.finished);
    }
    if (state.done)
        return {};
    // A retry owns the line while it is shown: the bar just went back to the item's start.
    if (!state.note.isEmpty())
        return state.note;
    if (state.bytesTotal < 0)
        return {};
    QString line = QStringLiteral("%1 of %2").arg(humanSize(state.bytesDone), humanSize(state.bytesTotal));
    if (state.bytesPerSecond > 0) {
        line += QStringLiteral(" · %1/s").arg(humanSize(qint64(state.bytesPerSecond)));
        if (state.secondsLeft >= 0)
            line += QStringLiteral(" · %1 left").arg(durationText(state.secondsLeft));
    }
    return line;
}

} // namespace tarnwick
