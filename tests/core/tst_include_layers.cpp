/*
 * Tests the include-layer checker. checkIncludeLayers walks a source tree and returns one
 * IncludeViolation per offending file or include, carrying the file path relative to the root, the
 * line, the include name and a reason text. The checker is run once over the real source tree. It
 * is also run over temporary skeleton trees, each holding a header in every layer and one planted
 * source file. widgetHeaders supplies the set of Qt Gui and Widgets header names that mark a file
 * as widget code. A failing check prints every violation through describe.
 */
#include "support/include_layers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using quorrel::test::checkIncludeLayers;
using quorrel::test::headerNames;
using quorrel::test::IncludeViolation;

namespace {

QSet<QString> widgetHeaders()
{
    // QT_WIDGET_HEADER_DIRS is a build-time string of directories joined by '|'. headerNames
    // collects the header names found in those directories; theWidgetHeadersAreKnown pins which
    // names are in and which are out.
    return headerNames(QString::fromUtf8(QT_WIDGET_HEADER_DIRS).split(QLatin1Char('|')));
}

// Joins one description per violation with newlines, for use as the failure message. A failed run
// then lists every offending include, not just the first.
QString describe(const QList<IncludeViolation> &violations)
{
    QStringList lines;
    for (const IncludeViolation &violation : violations)
        lines.append(violation.describe());
    return lines.join(QLatin1Char('\n'));
}

// Creates the parent folders first. It returns true only when the whole content was written.
// Opening WriteOnly truncates, so calling it again replaces an existing file, which
// removingThePlantedIncludeMendsTheTree relies on.
bool writeFile(const QDir &root, const QString &path, const QByteArray &content)
{
    if (!root.mkpath(QFileInfo(root.filePath(path)).path()))
        return false;
    QFile file(root.filePath(path));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A small tree laid out like src/: one header in each place an include can point to.
bool writeSkeleton(const QDir &root)
{
    const QStringList headers = {
        QStringLiteral("core/errors.h"),
        QStringLiteral("core/platform/clock.h"),
        QStringLiteral("core/ui/app_colors.h"),
        QStringLiteral("account/auth_session_service.h"),
        QStringLiteral("account/ui/modal_card.h"),
        QStringLiteral("workspace/workspace_model.h"),
        QStringLiteral("app/app_routes.h"),
        QStringLiteral("engine/qe.h"),
        QStringLiteral("engine/messenger.h"),
        QStringLiteral("engine/plugins/toast_plugin/toast_plugin.h"),
        QStringLiteral("engine/plugins/url_open_plugin/url_open_plugin.h"),
        QStringLiteral("host/linux/host_window.h"),
    };
    for (const QString &header : headers) {
        if (!writeFile(root, header, "#pragma once\n"))
            return false;
    }
    return true;
}

} // namespace

class IncludeLayersTest final : public QObject
{
    Q_OBJECT

private slots:
    void theSourceTreeKeepsItsLayers()
    {
        const QString root = QString::fromUtf8(QUORREL_SOURCE_DIR);
        // Checking for a known file guards against a wrong root, where an empty scan would find no
        // violations and pass.
        QVERIFY(QFileInfo(root + QStringLiteral("/core/service_registry.h")).isFile());
        const QList<IncludeViolation> violations = checkIncludeLayers(root, widgetHeaders());
        QVERIFY2(violations.isEmpty(), qPrintable(describe(violations)));
    }

    void theWidgetHeadersAreKnown()
    {
        const QSet<QString> headers = widgetHeaders();
        QVERIFY(headers.contains(QStringLiteral("QWidget")));
        QVERIFY(headers.contains(QStringLiteral("QColor")));
        QVERIFY(headers.contains(QStringLiteral("QSvgRenderer")));
        QVERIFY(!headers.contains(QStringLiteral("QString")));
        QVERIFY(!headers.contains(QStringLiteral("QNetworkReply")));
    }

    void aPlantedInclude_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("include");
        // Empty: the include is allowed.
        QTest::addColumn<QString>("reason");

        // The rows up to "outside the tree" each expect exactly one violation with the given
        // reason. The rows after them expect none.
        QTest::newRow("core up to account") << "core/platform/probe.cpp"
                                            << QByteArray("\"account/auth_session_service.h\"")
                                            << "up from core to account";
        QTest::newRow("relative, workspace up to app")
            << "workspace/tool.cpp" << QByteArray("\"../app/app_routes.h\"")
            << "up from workspace to app";
        QTest::newRow("account widgets up to workspace")
            << "account/ui/dialog.cpp" << QByteArray("\"workspace/workspace_model.h\"")
            << "up from account widgets to workspace";
        QTest::newRow("service into its own widgets")
            << "account/backend.cpp" << QByteArray("\"account/ui/modal_card.h\"")
            << "the services of account include widgets (account widgets)";
        QTest::newRow("service into core's widgets")
            << "workspace/tool.cpp" << QByteArray("\"core/ui/app_colors.h\"")
            << "the services of workspace include widgets (core widgets)";
        QTest::newRow("service with a Qt widget")
            << "core/notifications/toast.cpp" << QByteArray("<QWidget>")
            << "the services of core include a Qt Gui or Widgets header";
        QTest::newRow("service with Qt Gui by module")
            << "account/logo.cpp" << QByteArray("<QtGui/QImage>")
            << "the services of account include a Qt Gui or Widgets header";
        QTest::newRow("plug-in across to a sibling")
            << "engine/plugins/toast_plugin/toast.cpp" << QByteArray("\"url_open_plugin.h\"")
            << "across to the sibling plug-in url_open_plugin";
        // The file sits under engine/plugins/win32, a folder with no header of its own in the
        // skeleton. It is still held to the plug-in rule.
        QTest::newRow("Windows plug-in into the engine")
            << "engine/plugins/win32/toast_plugin.cpp" << QByteArray("\"messenger.h\"")
            << "a plug-in includes only its own headers and qe.h, not the engine";
        QTest::newRow("plug-in into the engine's inside")
            << "engine/plugins/toast_plugin/toast.cpp" << QByteArray("\"messenger.h\"")
            << "a plug-in includes only its own headers and qe.h, not the engine";
        QTest::newRow("engine into core") << "engine/engine.cpp" << QByteArray("\"core/errors.h\"")
                                          << "the engine includes only its own headers, not the core";
        QTest::newRow("host with a plug-in header")
            << "host/linux/main.cpp" << QByteArray("\"toast_plugin.h\"")
            << "the host includes only qe.h";
        QTest::newRow("host with Qt") << "host/linux/main.cpp" << QByteArray("<QString>")
                                      << "the host includes no Qt";
        QTest::newRow("into the host") << "app/start.cpp"
                                       << QByteArray("\"host/linux/host_window.h\"")
                                       << "nothing includes the host";
        QTest::newRow("core service into engine")
            << "core/channel.cpp" << QByteArray("\"qe.h\"") << "up from core to the engine";
        // A name found nowhere in the tree and a relative path leading out of the tree get the
        // same reason.
        QTest::newRow("unknown header") << "core/thing.cpp" << QByteArray("\"nowhere.h\"")
                                        << "cannot be placed in the tree";
        QTest::newRow("outside the tree") << "core/thing.cpp" << QByteArray("\"../../secret.h\"")
                                          << "cannot be placed in the tree";

        QTest::newRow("core within itself, relative")
            << "core/platform/probe.cpp" << QByteArray("\"clock.h\"") << QString();
        QTest::newRow("workspace down to core") << "workspace/tool.cpp"
                                                << QByteArray("\"core/errors.h\"") << QString();
        QTest::newRow("account widgets on their services")
            << "account/ui/dialog.cpp" << QByteArray("\"account/auth_session_service.h\"")
            << QString();
        QTest::newRow("account widgets on core's widgets")
            << "account/ui/dialog.cpp" << QByteArray("\"core/ui/app_colors.h\"") << QString();
        QTest::newRow("widgets with a Qt widget")
            << "core/ui/card.cpp" << QByteArray("<QWidget>") << QString();
        QTest::newRow("service with Qt Core") << "core/thing.cpp" << QByteArray("<QString>")
                                              << QString();
        QTest::newRow("app on everything below")
            << "app/start.cpp" << QByteArray("\"account/ui/modal_card.h\"") << QString();
        QTest::newRow("app on a plug-in's channel names")
            << "app/engine/channel.cpp" << QByteArray("\"toast_plugin.h\"") << QString();
        QTest::newRow("Windows plug-in on a plug-in's own code")
            << "engine/plugins/win32/toast_plugin.cpp" << QByteArray("\"toast_plugin.h\"")
            << QString();
        QTest::newRow("plug-in on qe.h") << "engine/plugins/toast_plugin/toast.cpp"
                                         << QByteArray("\"qe.h\"") << QString();
        QTest::newRow("host on qe.h") << "host/linux/main.cpp" << QByteArray("\"qe.h\"")
                                      << QString();
        // core/l10n/app_localizations.h is not in the skeleton yet counts as allowed, so the
        // checker accepts this generated header without the file existing.
        QTest::newRow("generated header of core")
            << "account/models.cpp" << QByteArray("\"core/l10n/app_localizations.h\"")
            << QString();
    }

    void aPlantedInclude()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, include);
        QFETCH(QString, reason);
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QDir root(tree.path());
        QVERIFY(writeSkeleton(root));
        QVERIFY(writeFile(root, file,
                          "// planted\n#include <memory>\n\n#include " + include + "\n"));

        const QList<IncludeViolation> violations = checkIncludeLayers(tree.path(), widgetHeaders());
        if (reason.isEmpty()) {
            QVERIFY2(violations.isEmpty(), qPrintable(describe(violations)));
            return;
        }
        // Exactly one violation is expected, since the skeleton itself adds none.
        QCOMPARE(violations.size(), 1);
        QCOMPARE(violations[0].file, file);
        QCOMPARE(violations[0].line, 4);
        // Strips the surrounding quotes or angle brackets: "\"clock.h\"" gives clock.h and
        // "<QtGui/QImage>" gives QtGui/QImage.
        QCOMPARE(violations[0].include, QString::fromUtf8(include.mid(1, include.size() - 2)));
        QCOMPARE(violations[0].reason, reason);
    }

    void removingThePlantedIncludeMendsTheTree()
    {
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QDir root(tree.path());
        QVERIFY(writeSkeleton(root));
        const QString file = QStringLiteral("core/platform/clock.cpp");
        // The first version has one upward include, from core to workspace. The rewrite keeps only
        // "clock.h", and the next check must find nothing, so each check reflects the files as
        // they are now.
        QVERIFY(writeFile(root, file,
                          "#include \"clock.h\"\n#include \"workspace/workspace_model.h\"\n"));
        QCOMPARE(checkIncludeLayers(tree.path(), widgetHeaders()).size(), 1);

        QVERIFY(writeFile(root, file, "#include \"clock.h\"\n"));
        const QList<IncludeViolation> violations = checkIncludeLayers(tree.path(), widgetHeaders());
        QVERIFY2(violations.isEmpty(), qPrintable(describe(violations)));
    }

    void anIncludeInACommentOrStringIsNoInclude()
    {
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QDir root(tree.path());
        QVERIFY(writeSkeleton(root));
        // The include text appears once in a line comment and once inside a string literal.
        // Neither may be read as an include.
        QVERIFY(writeFile(root, QStringLiteral("core/generator.cpp"),
                          "// #include \"app/app_routes.h\"\n"
                          "const char *text = \"#include \\\"app/app_routes.h\\\"\";\n"));
        const QList<IncludeViolation> violations = checkIncludeLayers(tree.path(), widgetHeaders());
        QVERIFY2(violations.isEmpty(), qPrintable(describe(violations)));
    }

    void aFileOutsideTheLayersIsReported()
    {
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QDir root(tree.path());
        QVERIFY(writeSkeleton(root));
        // gadgets is not a layer. The file is reported for where it lies, even though it includes
        // nothing.
        QVERIFY(writeFile(root, QStringLiteral("gadgets/gadget.cpp"), "int gadget;\n"));
        const QList<IncludeViolation> violations = checkIncludeLayers(tree.path(), widgetHeaders());
        QCOMPARE(violations.size(), 1);
        QCOMPARE(violations[0].file, QStringLiteral("gadgets/gadget.cpp"));
        QCOMPARE(violations[0].reason, QStringLiteral("lies outside the layers"));
    }
};

QTEST_GUILESS_MAIN(IncludeLayersTest)

#include "tst_include_layers.moc"
