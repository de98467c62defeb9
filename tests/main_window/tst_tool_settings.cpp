/*
 * Table-driven checks of the pure functions behind the developer-tool settings dialog. They cover
 * which configure action and subtitle a tool status gets, when removal is offered, how information
 * text, install paths and editor metadata are trimmed, parsed and labelled, which statuses list
 * managed versions, and how dialog results print. Each slot builds a DeveloperToolStatus or a
 * metadata map from its data row, calls one function and compares the result with the row's
 * expectation. English is made the current localization once, before any slot runs, so that
 * expected labels can be written in English; the German slot fetches its own localization and
 * passes it explicitly.
 */
#include "main_window/dev_setup/extension_editor_status.h"
#include "main_window/dev_setup/missing_dev_tools_dialog.h"
#include "main_window/dev_setup/tool_settings_dialog.h"
#include "main_window/dev_setup/tool_versions_dialog.h"

#include "core/l10n/app_localizations.h"
#include "workspace/uninstall_steps.h"

#include <QTest>

using namespace quorrel;
using namespace quorrel::main_window;
using namespace Qt::StringLiterals;
using workspace::DeveloperToolCategory;
using workspace::DeveloperToolStatus;
using workspace::ToolMetadata;

// QTest columns and QFETCH need these types registered with the meta-type system; without the
// declarations the addColumn calls for them do not compile.
Q_DECLARE_METATYPE(quorrel::main_window::ToolConfigureAction)
Q_DECLARE_METATYPE(quorrel::workspace::DeveloperToolCategory)
Q_DECLARE_METATYPE(quorrel::main_window::ExtensionEditorStatus)
Q_DECLARE_METATYPE(quorrel::main_window::MissingDevToolsDialogResult)

namespace {

// Gives the hint as name plus " hint", so it is never blank, and picks the version label from
// installed; every other field keeps its default, so rows set needsAttention, metadata, paths or
// infoText themselves.
DeveloperToolStatus tool(const QString &executable, const QString &name,
                         DeveloperToolCategory category, bool installed)
{
    DeveloperToolStatus status;
    status.executable = executable;
    status.name = name;
    status.category = category;
    status.installed = installed;
    status.installHint = name + u" hint"_s;
    status.versionLabel = installed ? u"1.0.0"_s : u"Nicht installiert"_s;
    return status;
}

// The detail defaults to no value, which is what the parsing rows expect for entries that have no
// bar or only a blank detail.
ExtensionEditorStatus editor(const QString &id, const QString &state,
                             std::optional<QString> detail = std::nullopt)
{
    return ExtensionEditorStatus{.editorId = id, .state = state, .detail = std::move(detail)};
}

// Dereferences the lookup without a check, so these tests rely on an English localization being
// available.
const core::AppLocalizations &english()
{
    return *core::AppLocalizations::forLanguage(u"en");
}

} // namespace

namespace QTest {
template <> char *toString(const ExtensionEditorStatus &status)
{
    return qstrdup(
        QStringLiteral("%1=%2|%3")
            .arg(status.editorId, status.state, status.detail.value_or(QStringLiteral("<none>")))
            .toUtf8()
            .constData());
}
} // namespace QTest

class TestToolSettings : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every other slot, so functions that read the current localization produce the
    // English texts the rows compare against.
    void initTestCase() { core::AppLocalizations::setCurrent(english()); }

    // The first rule that fits decides; Git and the GitLab token only while their set-up can be
    // reached.
    void configureAction_data()
    {
        // setUpReachable is passed as both reachability arguments of toolSettingsContent, so each
        // row turns the Git set-up and the token view on or off together.
        QTest::addColumn<QString>("executable");
        QTest::addColumn<DeveloperToolCategory>("category");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("setUpReachable");
        QTest::addColumn<ToolConfigureAction>("action");
        QTest::addColumn<QString>("subtitle");
        using A = ToolConfigureAction;
        using C = DeveloperToolCategory;
        // Installed Git with a reachable set-up gets configureGit and the subtitle "Configure
        // Git"; the next two rows show that losing either installation or reachability drops it to
        // none with an empty subtitle.
        QTest::newRow("installed Git")
            << "git" << C::system << true << true << A::configureGit << "Configure Git";
        QTest::newRow("Git not installed") << "git" << C::system << false << true << A::none << "";
        QTest::newRow("installed Git, no Git set-up yet")
            << "git" << C::system << true << false << A::none << "";
        QTest::newRow("GitLab token, installed")
            << "gitlab-token" << C::system << true << true << A::gitlabToken << "GitLab token";
        // The token's action stays gitlabToken whether or not it is installed; only the
        // reachability argument switches it off, as the row after shows.
        QTest::newRow("GitLab token, not installed")
            << "gitlab-token" << C::system << false << true << A::gitlabToken << "GitLab token";
        QTest::newRow("GitLab token, no token view yet")
            << "gitlab-token" << C::system << true << false << A::none << "";
        QTest::newRow("installed asdf")
            << "asdf" << C::system << true << true << A::managedVersions << "asdf versions";
        // The plug-in and version-manager rows pass false for reachability yet still get
        // managedVersions, so that rule does not look at it; the subtitle reads as the executable
        // plus " versions" because the test sets the name equal to the executable.
        QTest::newRow("installed asdf plug-in")
            << "asdf-plugin-nodejs" << C::asdfPlugin << true << false << A::managedVersions
            << "asdf-plugin-nodejs versions";
        QTest::newRow("installed version manager")
            << "fvm" << C::versionManager << true << false << A::managedVersions << "fvm versions";
        // A version manager or asdf that is not installed gets no action, even with a reachable
        // set-up.
        QTest::newRow("version manager not installed")
            << "fvm" << C::versionManager << false << true << A::none << "";
        QTest::newRow("asdf not installed")
            << "asdf" << C::system << false << true << A::none << "";
        // An editor and a system tool that match no rule both fall through to none.
        QTest::newRow("installed editor") << "code" << C::ide << true << true << A::none << "";
        QTest::newRow("installed Docker") << "docker" << C::system << true << true << A::none << "";
    }

    void configureAction()
    {
        QFETCH(QString, executable);
        QFETCH(DeveloperToolCategory, category);
        QFETCH(bool, installed);
        QFETCH(bool, setUpReachable);
        QFETCH(ToolConfigureAction, action);
        QFETCH(QString, subtitle);
        // Passing the executable as the name too lets the expected subtitles, such as "fvm
        // versions", be written from the executable column.
        const DeveloperToolStatus status = tool(executable, executable, category, installed);
        // Uninstall support is passed as false; this slot only checks the configure fields.
        const ToolSettingsContent content =
            toolSettingsContent(english(), status, false, setUpReachable, setUpReachable);
        QCOMPARE(content.configure, action);
        QCOMPARE(content.configureSubtitle, subtitle);
        // The label is empty exactly when the action is none, and "Configure" for any other
        // action.
        QCOMPARE(content.configureLabel,
                 action == ToolConfigureAction::none ? u""_s : u"Configure"_s);
    }

    // Removal needs an installed tool, one needing attention or one with an update, and a
    // workspace that can remove it; the real rules say which keys it can.
    void uninstallOffer_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("needsAttention");
        // The installed, needs-attention and update-flag rows each show one condition that is
        // enough on its own; the missing row has none of them and is not offered.
        QTest::addColumn<QString>("updateKey"); // metadata flag set to "true", or none
        QTest::addColumn<bool>("offered");
        QTest::newRow("installed Docker") << "docker" << true << false << "" << true;
        QTest::newRow("Docker needing attention") << "docker" << false << true << "" << true;
        QTest::newRow("missing Docker") << "docker" << false << false << "" << false;
        // A recognised update key with the value "true" makes a tool that is not installed
        // removable.
        QTest::newRow("platform CLI with an update, not installed")
            << "zv" << false << false << "zv_update" << true;
        QTest::newRow("extension with an update")
            << "olmuth-extension" << false << false << "extension_update" << true;
        QTest::newRow("installed extension") << "olmuth-extension" << true << false << "" << true;
        // These keys are refused by the workspace rules, so removal is not offered even for an
        // installed tool, or one needing attention, as in the command-line-tools row.
        QTest::newRow("installed Homebrew is never removed")
            << "brew" << true << false << "" << false;
        QTest::newRow("GitLab token is never removed")
            << "gitlab-token" << true << false << "" << false;
        QTest::newRow("command line tools are never removed")
            << "xcode-clt" << true << true << "" << false;
        // A key the workspace rules do not know is refused like the excluded ones.
        QTest::newRow("unknown key") << "no-such-tool" << true << false << "" << false;
    }

    void uninstallOffer()
    {
        QFETCH(QString, executable);
        QFETCH(bool, installed);
        QFETCH(bool, needsAttention);
        QFETCH(QString, updateKey);
        QFETCH(bool, offered);
        DeveloperToolStatus status =
            tool(executable, executable, DeveloperToolCategory::system, installed);
        status.needsAttention = needsAttention;
        // Rows without an update key leave the metadata empty, so only installed and
        // needsAttention decide.
        if (!updateKey.isEmpty())
            status.metadata.insert(updateKey, u"true"_s);
        // Uses the real workspace rule, so the rows check the key list and the status conditions
        // together.
        const bool supported = workspace::supportsToolUninstall(executable);
        QCOMPARE(offersToolUninstall(status, supported), offered);
        // The content built for the dialog must agree with offersToolUninstall for the same status
        // and support flag.
        QCOMPARE(toolSettingsContent(english(), status, supported, true, true).offersUninstall,
                 offered);
        // Whatever the workspace says, a tool that is not there offers nothing.
        if (!installed && !needsAttention && updateKey.isEmpty())
            QVERIFY(!offersToolUninstall(status, true));
    }

    // Information text is shown only when it is non-blank and differs from the install hint once
    // surrounding whitespace is ignored; the description is always the hint as given.
    void informationText_data()
    {
        QTest::addColumn<QString>("installHint");
        QTest::addColumn<std::optional<QString>>("infoText");
        QTest::addColumn<std::optional<QString>>("shown");
        QTest::newRow("none") << "Builds apps" << std::optional<QString>()
                              << std::optional<QString>();
        // "  Builds apps \n" trims to the hint itself, so no information box is produced.
        QTest::newRow("the hint again, other spacing")
            << "Builds apps" << std::optional<QString>(u"  Builds apps \n"_s)
            << std::optional<QString>();
        QTest::newRow("blank") << "Builds apps" << std::optional<QString>(u"   "_s)
                               << std::optional<QString>();
        QTest::newRow("something else")
            << "Builds apps" << std::optional<QString>(u"Needs a restart"_s)
            << std::optional<QString>(u"Needs a restart"_s);
    }

    void informationText()
    {
        QFETCH(QString, installHint);
        QFETCH(std::optional<QString>, infoText);
        QFETCH(std::optional<QString>, shown);
        // Uninstall support is off and both set-ups are reachable; neither affects the info or
        // description fields checked here.
        DeveloperToolStatus status =
            tool(u"gradle"_s, u"Gradle"_s, DeveloperToolCategory::system, true);
        status.installHint = installHint;
        status.infoText = infoText;
        const ToolSettingsContent content =
            toolSettingsContent(english(), status, false, true, true);
        QCOMPARE(content.infoText, shown);
        QCOMPARE(content.description, installHint);
    }

    // An absent path stays absent, a path of only spaces and tabs becomes no value, and a padded
    // path is trimmed on both sides.
    void installPathIsTrimmedAndBlankIsNone_data()
    {
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<std::optional<QString>>("shown");
        QTest::newRow("absent") << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("blank") << std::optional<QString>(u" \t"_s) << std::optional<QString>();
        QTest::newRow("padded") << std::optional<QString>(u"  C:\\Tools\\git.exe "_s)
                                << std::optional<QString>(u"C:\\Tools\\git.exe"_s);
    }

    void installPathIsTrimmedAndBlankIsNone()
    {
        QFETCH(std::optional<QString>, path);
        QFETCH(std::optional<QString>, shown);
        DeveloperToolStatus status = tool(u"git"_s, u"Git"_s, DeveloperToolCategory::system, true);
        status.executablePath = path;
        QCOMPARE(toolSettingsContent(english(), status, true, true, true).installPath, shown);
    }

    // Entries are split at ';' and at the first '=' into id and state, and the state at the first
    // '|' into state and detail, with ids, states and details trimmed; entries without '=', with a
    // blank id, or with nothing after the sign are dropped.
    void editorStates_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<QList<ExtensionEditorStatus>>("editors");
        using L = QList<ExtensionEditorStatus>;
        // " cursor=missing " trims to cursor and missing, "=x" is dropped for its blank id, and
        // "antigravity=" is dropped because nothing follows the sign.
        QTest::newRow("two editors, two entries skipped")
            << std::optional<QString>(u"code=installed|1.4.2; cursor=missing ;=x;antigravity="_s)
            << L{editor(u"code"_s, u"installed"_s, u"1.4.2"_s), editor(u"cursor"_s, u"missing"_s)};
        QTest::newRow("absent") << std::optional<QString>() << L{};
        QTest::newRow("blank") << std::optional<QString>(u"  "_s) << L{};
        QTest::newRow("another editor and state")
            << std::optional<QString>(u"zed=unavailable|/opt/zed"_s)
            << L{editor(u"zed"_s, u"unavailable"_s, u"/opt/zed"_s)};
        QTest::newRow("no equals sign, empty parts")
            << std::optional<QString>(u";;code;code-server = installed ;"_s)
            << L{editor(u"code-server"_s, u"installed"_s)};
        // The detail "| " trims to nothing and becomes no value, while "missing|a|b" splits only
        // at its first bar and keeps "a|b" as the detail.
        QTest::newRow("blank detail is none, first bar splits")
            << std::optional<QString>(u"code=installed| ;cursor=missing|a|b"_s)
            << L{editor(u"code"_s, u"installed"_s), editor(u"cursor"_s, u"missing"_s, u"a|b"_s)};
        // "x= |d" keeps an empty state because a detail follows it, unlike "antigravity=" above.
        QTest::newRow("blank id") << std::optional<QString>(u" =installed;x= |d"_s)
                                  << L{editor(u"x"_s, u""_s, u"d"_s)};
        QTest::newRow("later equals signs stay in the state")
            << std::optional<QString>(u"code=a=b"_s) << L{editor(u"code"_s, u"a=b"_s)};
    }

    void editorStates()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(QList<ExtensionEditorStatus>, editors);
        ToolMetadata metadata;
        // An unrelated metadata key is always present, so the rows also show that the parser reads
        // only the editors key.
        metadata.insert(u"manager"_s, u"asdf"_s);
        // The absent row leaves the editors key out entirely, rather than storing an empty value.
        if (value)
            metadata.insert(workspace::tool_metadata::extensionEditors, *value);
        QCOMPARE(ExtensionEditorStatus::parseFromMetadata(metadata), editors);
    }

    // Known ids map to display names and unknown ids are shown as they are; installed puts the
    // trimmed detail on a second line, missing hides any detail, and unavailable or any
    // unrecognised state reads "Editor not found".
    void editorLabels_data()
    {
        QTest::addColumn<ExtensionEditorStatus>("status");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("VS Code with its version")
            << editor(u"code"_s, u"installed"_s, u" 1.4.2 "_s) << "VS Code"
            << "Installed\n1.4.2";
        QTest::newRow("Cursor installed, no detail")
            << editor(u"cursor"_s, u"installed"_s) << "Cursor"
            << "Installed";
        QTest::newRow("a missing editor's detail is not shown")
            << editor(u"antigravity"_s, u"missing"_s, u"C:\\bin\\antigravity.cmd"_s)
            << "Antigravity"
            << "Not installed";
        QTest::newRow("code-server without a command")
            << editor(u"code-server"_s, u"unavailable"_s, u"x"_s) << "Code-Server"
            << "Editor not found";
        QTest::newRow("an editor of its own") << editor(u"zed"_s, u"missing"_s) << "zed"
                                              << "Not installed";
        // Ids and states are matched with letter case, so "Code" is shown as it is and "Installed"
        // counts as an unrecognised state.
        QTest::newRow("letter case counts") << editor(u"Code"_s, u"Installed"_s) << "Code"
                                            << "Editor not found";
    }

    void editorLabels()
    {
        QFETCH(ExtensionEditorStatus, status);
        QFETCH(QString, name);
        QFETCH(QString, label);
        QCOMPARE(extensionEditorLabel(english(), status.editorId), name);
        QCOMPARE(extensionEditorStatusLabel(english(), status), label);
    }

    // The state labels follow the localization passed in, while the editor's display name stays
    // the same in German.
    void editorLabelsInGerman()
    {
        const core::AppLocalizations &german = *core::AppLocalizations::forLanguage(u"de");
        QCOMPARE(extensionEditorStatusLabel(german, editor(u"code"_s, u"installed"_s)),
                 u"Installiert"_s);
        QCOMPARE(extensionEditorStatusLabel(german, editor(u"code"_s, u"missing"_s)),
                 u"Nicht installiert"_s);
        QCOMPARE(extensionEditorLabel(german, u"code"_s), u"VS Code"_s);
    }

    // Every row uses the same asdf status, so only the metadata decides: a non-blank pluginName or
    // a manager of fvm or nvm lists versions, while no metadata, manager asdf alone, or a blank
    // plug-in name does not.
    void versionsAreListed_data()
    {
        QTest::addColumn<ToolMetadata>("metadata");
        QTest::addColumn<bool>("listed");
        QTest::newRow("asdf itself") << ToolMetadata{} << false;
        QTest::newRow("asdf named, no plug-in") << ToolMetadata{{u"manager"_s, u"asdf"_s}} << false;
        QTest::newRow("blank plug-in") << ToolMetadata{{u"pluginName"_s, u" "_s}} << false;
        QTest::newRow("an asdf plug-in") << ToolMetadata{{u"pluginName"_s, u"nodejs"_s}} << true;
        QTest::newRow("FVM") << ToolMetadata{{u"manager"_s, u"fvm"_s}} << true;
        QTest::newRow("nvm") << ToolMetadata{{u"manager"_s, u"nvm"_s}} << true;
    }

    void versionsAreListed()
    {
        QFETCH(ToolMetadata, metadata);
        QFETCH(bool, listed);
        DeveloperToolStatus status =
            tool(u"asdf"_s, u"asdf"_s, DeveloperToolCategory::system, true);
        status.metadata = metadata;
        QCOMPARE(listsManagedToolVersions(status), listed);
    }

    // The expected text is the enum's type name, a dot and the value name.
    void resultText_data()
    {
        QTest::addColumn<MissingDevToolsDialogResult>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("open") << MissingDevToolsDialogResult::openDevSetup
                              << "MissingDevToolsDialogResult.openDevSetup";
        QTest::newRow("proceed") << MissingDevToolsDialogResult::proceedAnyway
                                 << "MissingDevToolsDialogResult.proceedAnyway";
        QTest::newRow("dismissed")
            << MissingDevToolsDialogResult::dismissed << "MissingDevToolsDialogResult.dismissed";
    }

    void resultText()
    {
        QFETCH(MissingDevToolsDialogResult, result);
        QFETCH(QString, text);
        QCOMPARE(missingDevToolsDialogResultText(result), text);
    }
};

// These slots create no widgets, so a test main without a GUI application is enough.
QTEST_GUILESS_MAIN(TestToolSettings)
#include "tst_tool_settings.moc"
