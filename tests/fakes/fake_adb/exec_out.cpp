// adb exec-out WORDS...: the words run in the phone's shell as with `shell`,
// but its standard output is the command's bytes unchanged (no terminal, no
// line-ending or path rewriting), as adb gives it for binary content.
#include "fake_adb.h"

#include <unistd.h>

namespace fake {

int execOutCommand(const Invocation &invocation)
{
    const QString command = invocation.arguments.mid(1).join(QLatin1Char(' '));
    if (command.trimmed().isEmpty()) {
        err(QStringLiteral("fake adb: exec-out needs a command\n"));
        return 1;
    }
    // exec-out has no shell protocol: the phone sends both streams as one,
    // and adb cannot tell how the command ended.
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    runWithToybox(invocation.serial, command, true);
    return 0;
}

} // namespace fake
