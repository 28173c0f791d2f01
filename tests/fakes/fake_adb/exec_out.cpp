// adb exec-out WORDS...: as adb builds it, the command line is the first word
// as it is followed by every other word quoted, each one word for the phone's
// shell (unlike `shell`, which joins the words as they are). The output is the
// command's bytes, both streams in one, and the exit code 0 whatever happened.
#include "fake_adb.h"

namespace fake {

namespace {

// What adb does to each word after the first: apostrophes around it, every
// apostrophe inside closed, escaped and reopened.
QString quoted(QString word)
{
    word.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + word + QLatin1Char('\'');
}

} // namespace

int execOutCommand(const Invocation &invocation)
{
    QString command = invocation.arguments.value(1);
    for (const QString &word : invocation.arguments.mid(2))
        command += QLatin1Char(' ') + quoted(word);
    if (command.trimmed().isEmpty()) {
        err(QStringLiteral("fake adb: exec-out needs a command\n"));
        return 1;
    }
    return runOnPhone(invocation.serial, command, Channel::execOut);
}

} // namespace fake
