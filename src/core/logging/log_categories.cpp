#include "core/logging/log_categories.h"

#include <QRegularExpression>

namespace tarnwick {

// Below warnings nothing is enabled until a rule says so.
Q_LOGGING_CATEGORY(lcAdb, "tarnwick.adb", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHttp, "tarnwick.http", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTransfer, "tarnwick.transfer", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDb, "tarnwick.db", QtWarningMsg)

namespace {

QString shellWord(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=@%+,-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// adb's global options that take a value, before the command word.
bool takesValue(const QString &option)
{
    return option == QLatin1String("-s") || option == QLatin1String("-t") || option == QLatin1String("-H")
        || option == QLatin1String("-P") || option == QLatin1String("-L");
}

} // namespace

QString commandForLog(const QString &program, const QStringList &arguments)
{
    QStringList words { shellWord(program) };
    qsizetype command = -1;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (command < 0 && !argument.startsWith(QLatin1Char('-')))
            command = i;
        else if (command < 0 && takesValue(argument) && i + 1 < arguments.size())
            words.append(shellWord(arguments[i++]));
        // adb pair HOST[:PORT] [PAIRING CODE]
        if (command >= 0 && i == command + 2 && arguments[command] == QLatin1String("pair")) {
            words.append(QStringLiteral("<pairing code>"));
            continue;
        }
        words.append(shellWord(arguments[i]));
    }
    return words.join(QLatin1Char(' '));
}

} // namespace tarnwick
