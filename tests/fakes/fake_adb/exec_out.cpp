// adb exec-out WORDS...: the words run in the phone's shell as with `shell`,
// but its standard output is the command's bytes unchanged (no terminal, no
// line-ending or path rewriting), as adb gives it for binary content.
#include "fake_adb.h"

namespace fake {

int execOutCommand(const Invocation &invocation)
{
    const QString command = invocation.arguments.mid(1).join(QLatin1Char(' '));
    if (command.trimmed().isEmpty()) {
        err(QStringLiteral("fake adb: exec-out needs a command\n"));
        return 1;
    }
    return runWithToybox(invocation.serial, command, true);
}

} // namespace fake
