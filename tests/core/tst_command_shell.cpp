/*
 * Checks how a program and its arguments become a command-shell line: each part is wrapped in
 * double quotes, and the whole line in one more pair. Text containing a percent sign, a double
 * quote, CR, LF or NUL, and an empty program, are refused with an Error. commandShellCommand
 * passes that line as native arguments, behind fixed switches, to cmd.exe, which it finds by full
 * path from SystemRoot, from windir, or from a fixed default.
 */
#include "core/errors.h"
#include "core/platform/command_shell.h"
#include "core/platform/environment.h"

#include <QTest>

using namespace quorrel::core;

namespace {

const QString nvm = QStringLiteral("C:\\Users\\dev\\AppData\\Local\\nvm\\nvm.exe");
// The switches go before every line, and the expected program below always receives this prefix
// followed by the built line.
const QString prefix = QStringLiteral("/d /v:off /s /c ");
using Variables = QMap<QString, QString>;

} // namespace

class CommandShellTest : public QObject
{
    Q_OBJECT
private slots:
    void commandLines_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line"); // empty: refused

        QTest::newRow("program alone") << nvm << QStringList{}
                                       << R"(""C:\Users\dev\AppData\Local\nvm\nvm.exe"")";
        QTest::newRow("every argument quoted")
            << nvm << QStringList{"install", "22.14.0"}
            << R"(""C:\Users\dev\AppData\Local\nvm\nvm.exe" "install" "22.14.0"")";
        QTest::newRow("empty argument kept") << "C:\\x\\a.cmd" << QStringList{"", "b"}
                                             << R"(""C:\x\a.cmd" "" "b"")";
        // Inside quotes, & | < > ( ) and ^ need no escaping, and ! is not special because /v:off
        // keeps delayed expansion off.
        QTest::newRow("operators stay literal inside quotes")
            << "C:\\Users\\O'Neil & Co ^!\\tool.cmd" << QStringList{"a|b", "<c>", "(d)", "e&&f"}
            << R"x(""C:\Users\O'Neil & Co ^!\tool.cmd" "a|b" "<c>" "(d)" "e&&f"")x";
        QTest::newRow("blanks and tabs stay in one argument")
            << "C:\\x\\a.cmd" << QStringList{"two words", "tab\there"}
            << "\"\"C:\\x\\a.cmd\" \"two words\" \"tab\there\"\"";
        // A backslash right before a closing quote would escape it for the program's argument
        // parser, so trailing backslashes are doubled: one becomes two, two become four.
        QTest::newRow("trailing backslashes doubled")
            << "C:\\x\\a.cmd" << QStringList{"C:\\Program Files\\", "C:\\x\\\\"}
            << R"(""C:\x\a.cmd" "C:\Program Files\\" "C:\x\\\\"")";
        // Backslashes not followed by a quote are copied as they are.
        QTest::newRow("inner backslashes kept") << "C:\\x\\a.cmd" << QStringList{"\\\\server\\share"}
                                                << R"(""C:\x\a.cmd" "\\server\share"")";
        QTest::newRow("non-ASCII kept") << "C:\\Users\\Jürgen\\a.cmd" << QStringList{"Grüße"}
                                        << R"(""C:\Users\Jürgen\a.cmd" "Grüße"")";

        // Percent signs are refused rather than escaped, since the shell expands %NAME% even
        // inside quotes.
        QTest::newRow("percent in an argument") << nvm << QStringList{"use", "%PATH%"} << QString();
        QTest::newRow("lone percent") << nvm << QStringList{"50%"} << QString();
        QTest::newRow("quote in an argument") << nvm << QStringList{"say \"hi\""} << QString();
        QTest::newRow("carriage return") << nvm << QStringList{"a\rcalc"} << QString();
        QTest::newRow("line feed") << nvm << QStringList{"a\ncalc"} << QString();
        QTest::newRow("NUL") << nvm << QStringList{QString(QChar(0)) + "x"} << QString();
        QTest::newRow("percent in the program") << "C:\\%USERNAME%\\a.cmd" << QStringList{}
                                                << QString();
        QTest::newRow("quote in the program") << "C:\\x\"\\a.cmd" << QStringList{} << QString();
        // An empty program is refused, even though an empty argument is kept.
        QTest::newRow("empty program") << QString() << QStringList{"x"} << QString();
    }
    void commandLines()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);

        // Supplies SystemRoot, so every accepted row expects C:\Windows\System32\cmd.exe.
        MemoryEnvironment environment({{"SystemRoot", "C:\\Windows"}});
        if (line.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(Error, commandShellLine(program, arguments));
            QVERIFY_THROWS_EXCEPTION(Error, commandShellCommand(environment, program, arguments));
            return;
        }
        QCOMPARE(commandShellLine(program, arguments), line);
        const ProcessCommand command = commandShellCommand(environment, program, arguments);
        QCOMPARE(command.program, QString("C:\\Windows\\System32\\cmd.exe"));
        // arguments stays empty; the whole line travels in nativeArguments, so the expected line
        // is what follows the prefix unchanged.
        QCOMPARE(command.arguments, QStringList());
        QCOMPARE(command.nativeArguments, prefix + line);
    }

    void safeTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("safe");
        // Shell operators, parentheses and blanks pass the check, and so does empty text; only the
        // five characters of the refused rows fail it.
        QTest::newRow("path") << "C:\\Program Files (x86)\\a & b ^ ! ; ,\\x.cmd" << true;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("percent") << "100%" << false;
        QTest::newRow("quote") << "\"" << false;
        QTest::newRow("CR") << "\r" << false;
        QTest::newRow("LF") << "\n" << false;
        QTest::newRow("NUL") << QString(QChar(0)) << false;
    }
    void safeTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, safe);
        QCOMPARE(isCommandShellSafe(text), safe);
    }

    void refusalNeverRepeatsTheText()
    {
        try {
            // The refusal must name the argument by its position, counting from 1 ("ok" is 1), and
            // leave the argument's text out of the message.
            commandShellLine(nvm, {"ok", "token=%SECRET-4711%"});
            QFAIL("the line was built");
        } catch (const Error &error) {
            QVERIFY(!error.message().contains("4711"));
            QVERIFY2(error.message().contains("Argument 2"), qPrintable(error.message()));
        }
    }

    void commandShellByItsFullPath_data()
    {
        QTest::addColumn<Variables>("variables");
        QTest::addColumn<QString>("shell");
        QTest::newRow("SystemRoot") << Variables{{"SystemRoot", "D:\\Win"},
                                                              {"windir", "E:\\Other"}}
                                    << "D:\\Win\\System32\\cmd.exe";
        // The value is trimmed and a trailing separator dropped before \System32\cmd.exe is
        // appended.
        QTest::newRow("SystemRoot with a trailing separator")
            << Variables{{"SystemRoot", " D:\\Win\\ "}} << "D:\\Win\\System32\\cmd.exe";
        // A blank SystemRoot counts as unset, so windir is used.
        QTest::newRow("windir when SystemRoot is blank")
            << Variables{{"SystemRoot", " "}, {"windir", "E:\\Windows"}}
            << "E:\\Windows\\System32\\cmd.exe";
        // With neither variable set, the fixed C:\Windows path is used.
        QTest::newRow("neither") << Variables{} << "C:\\Windows\\System32\\cmd.exe";
    }
    void commandShellByItsFullPath()
    {
        QFETCH(Variables, variables);
        QFETCH(QString, shell);
        MemoryEnvironment environment(variables);
        // Never a bare "cmd.exe" that the search path or the working folder could answer.
        QCOMPARE(commandShellCommand(environment, nvm, {"list"}).program, shell);
    }
};

QTEST_GUILESS_MAIN(CommandShellTest)
#include "tst_command_shell.moc"
