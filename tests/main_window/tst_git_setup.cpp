/*
 * Tests GitSetupFlow and the Git set-up and GitLab token dialogs against a scripted workspace and
 * a scripted window port. ScriptedGitWorkspace answers each Git call from its fields, records
 * every call, and can hold an answer in a PendingResult until the test resolves or fails it.
 * ScriptedGitPort records each step the flow takes as a string; when its context is set, it runs
 * the real dialogs on the test window. Each test starts with a fresh window, workspace, port and a
 * user whose name and e-mail are padded with blanks. Cleanup asserts that no visible text, log
 * line or snack bar contains either test token.
 */
#include "main_window/dialog_test_helpers.h"
#include "main_window/git_setup/git_setup_dialogs.h"
#include "main_window/git_setup/git_setup_flow.h"
#include "main_window/git_setup/git_setup_workspace.h"
#include "main_window/git_setup/git_token_checks.h"

#include "pending_result.h"

#include "core/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/ui/app_colors.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/platform_theme.h"
#include "support/coro_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

using namespace quorrel;
using namespace quorrel::main_window;
using namespace Qt::StringLiterals;
using core::Brightness;
using workspace::GitConnectionStatus;
using workspace::GitIdentity;
using workspace::GitlabCliConnectionStatus;

namespace ids = quorrel::main_window::git_setup_ids;

using OptionalUser = std::optional<quorrel::account::AuthenticatedUser>;
using OptionalTime = std::optional<QDateTime>;
using OptionalText = std::optional<QString>;
// These declarations let QFETCH read the optional and GitIdentity columns of the data tables.
Q_DECLARE_METATYPE(OptionalUser)
Q_DECLARE_METATYPE(OptionalTime)
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(quorrel::workspace::GitIdentity)

namespace {

// What the backend hands out in these tests; it must show up nowhere.
const QString kSecret = u"glpat-S3cr3tT0k3nV4lu3"_s;
// This is what the credential store holds before a test. It differs from the handed-out token, so
// a test can tell which of the two was inspected or stored.
const QString kStored = u"glpat-Alr3adyStor3dT0k3n"_s;

// Expected labels are built through the same English localisation, so the rows follow its texts.
const core::AppLocalizations &l10n()
{
    return core::AppLocalizations::current();
}

using test::applyTheme;
using test::saveScreenshot;
using test::themeWindow;

// A fixed UTC instant against which every validity label is computed.
const QDateTime kNow(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// The workspace's Git calls as scripted answers; the credential store is a field, so a stored
// token is what the next load reads.
class ScriptedGitWorkspace final : public GitSetupWorkspace
{
public:
    // Returned when no held result is set and identityFails is false.
    GitIdentity identity;
    // When set, loadGitIdentity waits on this result. The test owns the PendingResult and must
    // keep it alive until it resolves or fails it.
    test::PendingResult<GitIdentity> *heldIdentity = nullptr;
    bool identityFails = false;
    QString root = u"/home/dev/Documents/Trelvix"_s;
    // nullopt means nothing is stored. storeGitAccessTokenLocally writes this field, so the next
    // load returns the stored token.
    std::optional<QString> credentialStore;
    // The value ensureNativeAppGitToken returns when it is neither held nor refusing.
    std::optional<QString> handedOut;
    bool backendRefuses = false;
    // When set, the backend answers once the test resolves it.
    test::PendingResult<std::optional<QString>> *heldToken = nullptr;
    // Incremented before any wait, so a test can see that a check has started even while its
    // answer is still held.
    int ensureCalls = 0;
    QStringList stored;
    QStringList inspectedGit;
    QStringList inspectedCli;
    bool refreshFails = false;
    int refreshCalls = 0;
    std::optional<GitIdentity> refreshedWith;
    QStringList configureArguments;
    // Its session is handed to runInstallDialog.
    workspace::ToolInstallReporter configureReporter;

    // The arguments are recorded in the order email, account label, name, the order that
    // configureRunsInSequence compares.
    workspace::ToolInstallSession configureGitIdentitySession(QString email, QString accountLabel,
                                                              QString name) override
    {
        configureArguments = {email, accountLabel, name};
        return configureReporter.session();
    }
    QCoro::Task<GitIdentity> loadGitIdentity() override
    {
        // The held task is moved into a local variable before it is awaited.
        if (heldIdentity) {
            QCoro::Task<GitIdentity> waiting = heldIdentity->task();
            co_return co_await waiting;
        }
        if (identityFails)
            throw core::StateError(u"git config unreadable"_s);
        co_return std::as_const(identity);
    }
    QString workspaceRoot() const override { return root; }
    QCoro::Task<std::optional<QString>> loadLocalGitAccessToken() override
    {
        co_return std::as_const(credentialStore);
    }
    QCoro::Task<std::optional<QString>> ensureNativeAppGitToken() override
    {
        ++ensureCalls;
        if (heldToken) {
            QCoro::Task<std::optional<QString>> waiting = heldToken->task();
            co_return co_await waiting;
        }
        if (backendRefuses)
            throw core::StateError(u"Nicht angemeldet."_s);
        co_return std::as_const(handedOut);
    }
    QCoro::Task<> storeGitAccessTokenLocally(QString token) override
    {
        stored.append(token);
        credentialStore = token;
        co_return;
    }
    // Any non-blank token counts as present and valid; a blank or empty one gives the
    // missing-token message. Both inspections report the shared expiresAt.
    QCoro::Task<GitConnectionStatus> inspectGitToken(QString token) override
    {
        inspectedGit.append(token);
        GitConnectionStatus status;
        status.hasToken = !token.trimmed().isEmpty();
        status.isValid = status.hasToken;
        status.message =
            status.hasToken ? u"Git Token ist gültig."_s : workspace::missingGitTokenMessage();
        status.expiresAt = expiresAt;
        co_return status;
    }
    QCoro::Task<GitlabCliConnectionStatus> inspectGitlabCliConnection(QString token) override
    {
        inspectedCli.append(token);
        GitlabCliConnectionStatus status;
        status.hasToken = !token.trimmed().isEmpty();
        status.tokenValid = status.hasToken;
        status.readyForGit = status.hasToken;
        status.message = status.hasToken
                             ? u"GitLab Token ist gültig."_s
                             : u"Auf diesem Rechner ist noch kein GitLab Token hinterlegt."_s;
        status.expiresAt = expiresAt;
        co_return status;
    }
    // Records the identity the flow expects and replaces the snapshot's tools with a single
    // installed Git. With refreshFails set, it throws before changing anything.
    QCoro::Task<workspace::DeveloperWorkspaceSnapshot>
    refreshGitToolStatus(workspace::DeveloperWorkspaceSnapshot snapshot,
                         GitIdentity expected) override
    {
        ++refreshCalls;
        refreshedWith = expected;
        if (refreshFails)
            throw core::StateError(u"git --version failed"_s);
        workspace::DeveloperToolStatus git;
        git.name = u"Git"_s;
        git.executable = u"git"_s;
        git.installed = true;
        git.versionLabel = u"git version 2.45.0"_s;
        snapshot.tools = {git};
        co_return snapshot;
    }

    // Shared by both inspections; tests set it before a check to steer the validity line.
    std::optional<QDateTime> expiresAt;
};

// The window as the Git set-up meets it; the dialogs are the real ones when a context is set.
class ScriptedGitPort final : public GitSetupPort
{
public:
    // The flow reads this through isShown; leaveAfterInstallDialog switches it off.
    bool shown = true;
    // Steps are recorded as "install:<title>", "setup", "token" and "apply", so tests can assert
    // both which steps ran and their order.
    QStringList steps;
    QStringList snackBars;
    std::optional<workspace::DeveloperWorkspaceSnapshot> current;
    QList<workspace::DeveloperWorkspaceSnapshot> applied;
    int restarts = 0;
    bool tokenAnswer = false;
    // Shown is false once the install dialog has closed.
    bool leaveAfterInstallDialog = false;
    QWidget *context = nullptr;
    std::shared_ptr<GitSetupWorkspace> workspace;

    bool isShown() const override { return shown; }
    void showSnackBar(QString message) override { snackBars.append(message); }
    // " without session" is appended when the flow passes an invalid session.
    QCoro::Task<> runInstallDialog(QString title, workspace::ToolInstallSession session) override
    {
        steps.append(u"install:"_s + title + (session.isValid() ? u""_s : u" without session"_s));
        if (leaveAfterInstallDialog)
            shown = false;
        co_return;
    }
    QCoro::Task<> showGitSetupDialog() override
    {
        steps.append(u"setup"_s);
        // With a context, the real dialog runs on that window and this awaits its close; without
        // one, the step only records itself.
        if (context) {
            QWidget *window = context;
            const GitDialogServices services = dialogServices();
            co_await main_window::showGitSetupDialog(window, services);
        }
    }
    QCoro::Task<bool> showGitlabTokenDialog() override
    {
        steps.append(u"token"_s);
        if (context) {
            QWidget *window = context;
            const GitDialogServices services = dialogServices();
            co_return co_await main_window::showGitlabTokenDialog(window, services);
        }
        // Without a context, the token dialog's answer comes from tokenAnswer.
        co_return bool(tokenAnswer);
    }
    std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot() const override
    {
        return current;
    }
    void applySnapshot(workspace::DeveloperWorkspaceSnapshot snapshot) override
    {
        steps.append(u"apply"_s);
        applied.append(snapshot);
    }
    void restartSnapshot() override { ++restarts; }

    // The services share the scripted workspace and supply a fixed account e-mail and a clock that
    // always returns kNow.
    GitDialogServices dialogServices() const
    {
        return GitDialogServices{workspace, [] { return u"dev@example.com"_s; },
                                 [] { return kNow; }};
    }
};

// Keeps name and e-mail exactly as given, blanks included, so tests can check where the flow
// trims.
std::optional<account::AuthenticatedUser> user(const QString &name, const QString &email)
{
    account::AuthenticatedUser signedIn;
    signedIn.name = name;
    signedIn.email = email;
    return signedIn;
}

// Every text a user could read in the window: labels, buttons, accessible names, tooltips.
QStringList visibleTexts(QWidget *root)
{
    // Empty names and tooltips are collected too, which does not affect the contains checks made
    // on the result.
    QStringList texts;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        texts << widget->accessibleName() << widget->toolTip();
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts << button->text();
    }
    return texts;
}

} // namespace

class TestGitSetup : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;
    std::shared_ptr<ScriptedGitWorkspace> m_workspace;
    std::unique_ptr<ScriptedGitPort> m_port;
    std::optional<account::AuthenticatedUser> m_user;
    QStringList m_logLines;
    // Holding the subscription keeps the log listener registered for the whole test run.
    core::LogSubscription m_log;

    std::unique_ptr<GitSetupFlow> flow()
    {
        // The flow gets a lambda that reads m_user when it is called, so a test may change the
        // user before running the flow.
        return std::make_unique<GitSetupFlow>(m_workspace, *m_port, [this] { return m_user; });
    }

    template <typename T = QWidget> T *part(const QString &name) const
    {
        return m_window->findChild<T *>(name);
    }

    QString text(const QString &name) const
    {
        auto *label = part<QLabel>(name);
        // A missing label yields a readable placeholder that fails the comparison instead of
        // dereferencing null.
        return label ? label->text() : u"<missing %1>"_s.arg(name);
    }

    // Clicks the dimmed area beside the dialog.
    void clickOutside() { QVERIFY(test::clickOutside(m_window.get())); }

    // Nothing the user reads and no log line holds a token.
    void verifyNoTokenShown()
    {
        for (const QString &shown : visibleTexts(m_window.get())) {
            QVERIFY2(!shown.contains(kSecret), qPrintable(shown));
            QVERIFY2(!shown.contains(kStored), qPrintable(shown));
        }
        for (const QString &line : std::as_const(m_logLines)) {
            QVERIFY2(!line.contains(kSecret), qPrintable(line));
            QVERIFY2(!line.contains(kStored), qPrintable(line));
        }
        // Snack bar messages are checked as well, since they are shown to the user.
        for (const QString &message : std::as_const(m_port->snackBars))
            QVERIFY(!message.contains(kSecret) && !message.contains(kStored));
    }

private slots:
    void initTestCase()
    {
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
        // Records each message and, for records that carry an exception, its what() text, so
        // thrown messages are checked for tokens too. Exceptions not derived from std::exception
        // add nothing.
        m_log = core::KxLogger::addListener([this](const core::LogRecord &record) {
            m_logLines.append(record.message);
            if (record.error) {
                try {
                    std::rethrow_exception(record.error);
                } catch (const std::exception &error) {
                    m_logLines.append(QString::fromUtf8(error.what()));
                } catch (...) {
                }
            }
        });
    }

    void init()
    {
        // Every test gets a fresh light-themed window.
        m_window = test::shownLightWindow(QSize(800, 600));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_workspace = std::make_shared<ScriptedGitWorkspace>();
        m_port = std::make_unique<ScriptedGitPort>();
        m_port->workspace = m_workspace;
        m_port->current = workspace::DeveloperWorkspaceSnapshot{};
        // The padding lets configureRunsInSequence show which values the flow trims and which it
        // passes unchanged.
        m_user = user(u"  Dana Dev "_s, u" Dana.Dev@Example.com  "_s);
        m_logLines.clear();
    }

    void cleanup()
    {
        // Tokens are checked while the window still exists. The window is then destroyed before
        // the port and workspace it may refer to.
        verifyNoTokenShown();
        m_window.reset();
        m_port.reset();
        m_workspace.reset();
    }

    // An account without name or e-mail address: the snack bar only.
    void identityMissingGivesOnlyTheSnackBar_data()
    {
        QTest::addColumn<std::optional<account::AuthenticatedUser>>("account");
        QTest::newRow("name without e-mail") << user(u"Dana Dev"_s, u""_s);
        QTest::newRow("e-mail without name") << user(u""_s, u"dana@example.com"_s);
        QTest::newRow("blank e-mail") << user(u"Dana Dev"_s, u"   "_s);
        QTest::newRow("no user") << std::optional<account::AuthenticatedUser>();
    }

    void identityMissingGivesOnlyTheSnackBar()
    {
        QFETCH(std::optional<account::AuthenticatedUser>, account);
        m_user = account;
        // The flow completes without error even though it shows only the snack bar.
        QVERIFY(test::runTask(flow()->configureGit()));
        QCOMPARE(m_port->snackBars,
                 QStringList{u"Name and email are missing on your account. Git could not be "
                             "configured."_s});
        // No install dialog, no set-up dialog and no patch run when the identity is incomplete.
        QVERIFY(m_port->steps.isEmpty());
        QVERIFY(m_workspace->configureArguments.isEmpty());
        QCOMPARE(m_workspace->refreshCalls, 0);
    }

    // Identity session, set-up dialog, patch: in that order, with the trimmed identity and the
    // e-mail address as the account shows it for the credentials step.
    void configureRunsInSequence()
    {
        QVERIFY(test::runTask(flow()->configureGit()));
        QCOMPARE(m_port->steps, (QStringList{u"install:Configure Git"_s, u"setup"_s, u"apply"_s}));
        QCOMPARE(
            m_workspace->configureArguments,
            (QStringList{u"Dana.Dev@Example.com"_s, u" Dana.Dev@Example.com  "_s, u"Dana Dev"_s}));
        QCOMPARE(m_workspace->refreshedWith,
                 (GitIdentity{u"Dana Dev"_s, u"Dana.Dev@Example.com"_s}));
        QCOMPARE(m_port->applied.size(), 1);
        QCOMPARE(m_port->applied.front().tools.front().versionLabel, u"git version 2.45.0"_s);
        QVERIFY(m_port->snackBars.isEmpty());
    }

    // The real set-up dialog, closed by a click outside: the Git status is still patched.
    void setupDialogClosedOutsideStillPatches()
    {
        m_port->context = m_window.get();
        const std::unique_ptr<GitSetupFlow> setup = flow();
        QCoro::Task<> configured = setup->configureGit();
        // The dialog opens asynchronously; the test waits for the body to be visible before
        // clicking outside it.
        QTRY_VERIFY(part(ids::setupDialog));
        QTRY_VERIFY(part(ids::setupBody) && part(ids::setupBody)->isVisible());
        clickOutside();
        // The configure task ends after the outside click and still runs the patch, as the
        // recorded "apply" shows.
        QVERIFY(test::runTask(std::move(configured)));
        QVERIFY(!part(ids::setupDialog));
        QCOMPARE(m_port->steps, (QStringList{u"install:Configure Git"_s, u"setup"_s, u"apply"_s}));
    }

    // Without a snapshot nothing is re-inspected; a failing re-inspection keeps the snapshot;
    // a window gone after the session shows no set-up dialog.
    void patchAndWindowGuards()
    {
        // Without a snapshot, the patch returns before any refresh call.
        m_port->current.reset();
        QVERIFY(test::runTask(flow()->patchGitToolInSnapshot()));
        QCOMPARE(m_workspace->refreshCalls, 0);

        m_port->current = workspace::DeveloperWorkspaceSnapshot{};
        m_workspace->refreshFails = true;
        // The refresh throws, yet the task completes without error and nothing is applied.
        QVERIFY(test::runTask(flow()->patchGitToolInSnapshot()));
        QCOMPARE(m_workspace->refreshCalls, 1);
        QVERIFY(m_port->applied.isEmpty());

        m_port->steps.clear();
        // The port reports the window as gone once the install dialog has closed, so the flow
        // stops before the set-up dialog.
        m_port->leaveAfterInstallDialog = true;
        QVERIFY(test::runTask(flow()->configureGit()));
        QCOMPARE(m_port->steps, QStringList{u"install:Configure Git"_s});
    }

    // The GitLab token dialog restarts the snapshot only when closed with Close.
    void tokenDialogRestartsOnlyOnClose_data()
    {
        QTest::addColumn<bool>("withClose");
        QTest::addColumn<int>("restarts");
        // Close restarts the snapshot once; a click outside restarts nothing.
        QTest::newRow("Close") << true << 1;
        QTest::newRow("outside") << false << 0;
    }

    void tokenDialogRestartsOnlyOnClose()
    {
        QFETCH(bool, withClose);
        QFETCH(int, restarts);
        m_port->context = m_window.get();
        const std::unique_ptr<GitSetupFlow> setup = flow();
        QCoro::Task<> shown = setup->showGitlabTokenInfo();
        QTRY_VERIFY(part(ids::tokenDialog));
        QTRY_VERIFY(part(ids::tokenDot) && part(ids::tokenDot)->isVisible());
        if (withClose)
            part<QPushButton>(ids::tokenClose)->click();
        else
            clickOutside();
        QVERIFY(test::runTask(std::move(shown)));
        QCOMPARE(m_port->restarts, restarts);
        // The first check never asks the backend for a token.
        QCOMPARE(m_workspace->ensureCalls, 0);
    }

    void validityLabels_data()
    {
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<std::optional<QDateTime>>("expiresAt");
        QTest::addColumn<QString>("label");
        // Without a token, and with an invalid token, the label ignores the expiry.
        QTest::newRow("no token") << false << false << std::optional<QDateTime>(kNow.addDays(3))
                                  << l10n().local_token_not_stored();
        QTest::newRow("invalid") << true << false << std::optional<QDateTime>(kNow.addDays(3))
                                 << l10n().local_token_invalid_or_expired();
        QTest::newRow("no expiry")
            << true << true << std::optional<QDateTime>() << u"Expiry not available"_s;
        // 90 minutes reads as 1 hour, so hours are rounded down.
        QTest::newRow("90 minutes")
            << true << true << std::optional<QDateTime>(kNow.addSecs(90 * 60))
            << l10n().local_token_remaining_hours(1);
        // 30 seconds reads as 1 minute, so a valid token with under a minute left still shows one
        // minute.
        QTest::newRow("30 seconds") << true << true << std::optional<QDateTime>(kNow.addSecs(30))
                                    << l10n().local_token_remaining_minutes(1);
        // An expiry already in the past reads "Expired" even though the status says the token is
        // valid.
        QTest::newRow("10 seconds ago")
            << true << true << std::optional<QDateTime>(kNow.addSecs(-10)) << u"Expired"_s;
        QTest::newRow("three days") << true << true << std::optional<QDateTime>(kNow.addDays(3))
                                    << l10n().local_token_remaining_days(3);
    }

    void validityLabels()
    {
        QFETCH(bool, hasToken);
        QFETCH(bool, valid);
        QFETCH(std::optional<QDateTime>, expiresAt);
        QFETCH(QString, label);
        GitConnectionStatus git;
        git.hasToken = hasToken;
        git.isValid = valid;
        git.expiresAt = expiresAt;
        // Both label functions must give the same text for equivalent Git and GitLab CLI statuses.
        QCOMPARE(gitValidityLabel(l10n(), git, kNow), label);
        GitlabCliConnectionStatus cli;
        cli.hasToken = hasToken;
        cli.tokenValid = valid;
        cli.readyForGit = valid;
        cli.expiresAt = expiresAt;
        QCOMPARE(gitlabTokenValidityLabel(l10n(), cli, kNow), label);
    }

    // A handed-out token is stored only for an account with an e-mail address; the check then
    // inspects whatever the credential store holds.
    void preparationStoresOnlyWithAnEmail_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<std::optional<QString>>("handedOut");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("inspected");
        // The handed-out token arrives with surrounding whitespace and is stored and inspected
        // trimmed.
        QTest::newRow("e-mail and token")
            << u"dev@example.com"_s << std::optional<QString>(u"  "_s + kSecret + u"\n"_s)
            << QStringList{kSecret} << kSecret;
        // Without an e-mail the handed-out token is not stored, and the inspection reads the
        // previously stored token instead.
        QTest::newRow("no e-mail")
            << u""_s << std::optional<QString>(kSecret) << QStringList{} << kStored;
        QTest::newRow("blank token")
            << u"dev@example.com"_s << std::optional<QString>(u" "_s) << QStringList{} << kStored;
        QTest::newRow("no token") << u"dev@example.com"_s << std::optional<QString>()
                                  << QStringList{} << kStored;
    }

    void preparationStoresOnlyWithAnEmail()
    {
        QFETCH(QString, email);
        QFETCH(std::optional<QString>, handedOut);
        QFETCH(QStringList, stored);
        QFETCH(QString, inspected);
        m_workspace->credentialStore = kStored;
        m_workspace->handedOut = handedOut;
        // The preparation asks the backend for a token, stores it when the rules allow, then
        // inspects whatever the credential store now holds.
        const GitConnectionStatus git = test::runTask(prepareGitTokenStatus(m_workspace, email));
        QCOMPARE(m_workspace->stored, stored);
        QCOMPARE(m_workspace->inspectedGit, QStringList{inspected});
        QVERIFY(git.hasToken);
        // The store and the stored list are reset so the CLI preparation starts from the same
        // state as the Git one.
        m_workspace->credentialStore = kStored;
        m_workspace->stored.clear();
        const GitlabCliConnectionStatus cli =
            test::runTask(prepareGitlabCliStatus(m_workspace, email));
        QCOMPARE(m_workspace->stored, stored);
        QCOMPARE(m_workspace->inspectedCli, QStringList{inspected});
        QVERIFY(cli.readyForGit);
        // Each preparation asks the backend once, in every row including the one without an
        // e-mail.
        QCOMPARE(m_workspace->ensureCalls, 2);
    }

    // The set-up dialog's first status: a stored token as it is; without one the preparation,
    // and when that fails a status without token.
    void initialGitTokenStatus()
    {
        // A stored token is inspected as it is, without asking the backend.
        m_workspace->credentialStore = kStored;
        GitConnectionStatus status =
            test::runTask(loadInitialGitTokenStatus(m_workspace, u"a@b.c"_s));
        QCOMPARE(m_workspace->ensureCalls, 0);
        QCOMPARE(m_workspace->inspectedGit, QStringList{kStored});
        QVERIFY(status.isValid);

        m_workspace->credentialStore.reset();
        m_workspace->inspectedGit.clear();
        m_workspace->backendRefuses = true;
        // With nothing stored and the backend refusing, the refusal is absorbed and an empty
        // string is inspected, giving the missing-token status.
        status = test::runTask(loadInitialGitTokenStatus(m_workspace, u"a@b.c"_s));
        QCOMPARE(m_workspace->ensureCalls, 1);
        QCOMPARE(m_workspace->inspectedGit, QStringList{QString()});
        QVERIFY(!status.hasToken);
        QCOMPARE(status.message, workspace::missingGitTokenMessage());
    }

    // While the identity loads only a spinner; then the texts of the workspace Git file, the
    // token panel and Close.
    void setupDialogShowsIdentityAndToken_data()
    {
        QTest::addColumn<GitIdentity>("identity");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        const QString configured =
            u"Git is configured for projects under /home/dev/Documents/Trelvix with these "
            "details."_s;
        const QString notConfigured = u"Git is not yet set up with name and email for projects "
                                      "under /home/dev/Documents/Trelvix."_s;
        QTest::newRow("configured") << GitIdentity{u"Dana Dev"_s, u"dana@example.com"_s} << false
                                    << configured << u"Dana Dev"_s << u"dana@example.com"_s;
        // Both name and e-mail are needed; a name alone shows as not configured in both fields.
        QTest::newRow("name only") << GitIdentity{u"Dana Dev"_s, u""_s} << false << notConfigured
                                   << u"Not configured"_s << u"Not configured"_s;
        QTest::newRow("load failed")
            << GitIdentity{} << true << notConfigured << u"Not configured"_s << u"Not configured"_s;
    }

    void setupDialogShowsIdentityAndToken()
    {
        QFETCH(GitIdentity, identity);
        QFETCH(bool, fails);
        QFETCH(QString, body);
        QFETCH(QString, name);
        QFETCH(QString, email);
        // Holding the identity lets the test observe the loading state before any details appear.
        test::PendingResult<GitIdentity> held;
        m_workspace->heldIdentity = &held;
        m_workspace->credentialStore = kStored;
        QCoro::Task<> shown = showGitSetupDialog(m_window.get(), m_port->dialogServices());
        QVERIFY(part(ids::setupDialog));
        // Processing events lets the visibility of the initial widgets take effect before it is
        // checked.
        QCoreApplication::processEvents();
        QVERIFY(part(ids::setupLoading)->isVisible());
        QVERIFY(!part(ids::setupBody)->isVisible());
        QVERIFY(!part(ids::setupClose)->isVisible());
        if (fails)
            held.fail(core::StateError(u"git config unreadable"_s));
        else
            held.resolve(identity);
        QTRY_VERIFY(part(ids::setupBody)->isVisible());
        QVERIFY(!part(ids::setupLoading)->isVisible());
        QCOMPARE(part<QLabel>(u"title"_s)->text(), u"Configure Git"_s);
        QCOMPARE(text(ids::setupBody), body);
        QCOMPARE(text(ids::setupName), name);
        QCOMPARE(text(ids::setupEmail), email);
        // The token panel loads separately from the identity. The stored token inspects as valid,
        // and without an expiry its line reads "Expiry not available".
        QTRY_VERIFY(part(ids::tokenDot)->isVisible());
        QCOMPARE(text(ids::tokenMessage), u"Git Token ist gültig."_s);
        QCOMPARE(part(ids::tokenDot)->property("valid").toBool(), true);
        QCOMPARE(text(ids::tokenValidity), u"Valid for: Expiry not available"_s);
        part<QPushButton>(ids::setupClose)->click();
        QVERIFY(test::runTask(std::move(shown)));
    }

    // Check prepares the token again and shows the new state; a failed check shows the
    // failure text; no token means no validity line.
    void checkRerunsThePreparation()
    {
        // Nothing is stored and nothing is handed out, so the first load's preparation finds no
        // token.
        m_workspace->identity = GitIdentity{u"Dana Dev"_s, u"dana@example.com"_s};
        QCoro::Task<> shown = showGitSetupDialog(m_window.get(), m_port->dialogServices());
        QTRY_VERIFY(part(ids::tokenDot) && part(ids::tokenDot)->isVisible());
        // Nothing stored and nothing handed out: the first load's preparation finds no token.
        QCOMPARE(m_workspace->ensureCalls, 1);
        QCOMPARE(part(ids::tokenDot)->property("valid").toBool(), false);
        QCOMPARE(text(ids::tokenMessage), workspace::missingGitTokenMessage());
        QVERIFY(!part(ids::tokenValidity)->isVisible());

        // Holding the backend's answer lets the test see the checking state.
        test::PendingResult<std::optional<QString>> backend;
        m_workspace->heldToken = &backend;
        m_workspace->expiresAt = kNow.addSecs(90 * 60);
        part<QPushButton>(ids::tokenCheck)->click();
        // The checking line appears at once on click and replaces the status dot.
        QVERIFY(part(ids::tokenChecking)->isVisible());
        QVERIFY(!part(ids::tokenDot)->isVisible());
        QCOMPARE(text(ids::tokenChecking), u"Checking Git token…"_s);
        // The handed-out token is stored and inspected; with 90 minutes left, the validity line
        // shows 1 hour.
        backend.resolve(kSecret);
        QTRY_VERIFY(part(ids::tokenDot)->isVisible());
        // Cleared so later calls do not wait on a PendingResult that goes out of scope at the end
        // of the test.
        m_workspace->heldToken = nullptr;
        QCOMPARE(m_workspace->ensureCalls, 2);
        QCOMPARE(m_workspace->stored, QStringList{kSecret});
        QCOMPARE(part(ids::tokenDot)->property("valid").toBool(), true);
        QCOMPARE(text(ids::tokenValidity),
                 l10n().local_token_valid_for(l10n().local_token_remaining_hours(1)));

        // A refused check shows the generic failure text and hides the validity line.
        m_workspace->backendRefuses = true;
        part<QPushButton>(ids::tokenCheck)->click();
        QTRY_VERIFY(part(ids::tokenDot)->isVisible());
        QCOMPARE(m_workspace->ensureCalls, 3);
        QCOMPARE(text(ids::tokenMessage), u"Could not load status."_s);
        QCOMPARE(part(ids::tokenDot)->property("valid").toBool(), false);
        QVERIFY(!part(ids::tokenValidity)->isVisible());
        clickOutside();
        QVERIFY(test::runTask(std::move(shown)));
    }

    // The token dialog: its body as the table holds it, the status with its validity line
    // whatever it says, and Check again's preparation.
    void tokenDialogShowsTheStatus()
    {
        QCoro::Task<bool> shown = showGitlabTokenDialog(m_window.get(), m_port->dialogServices());
        QVERIFY(part(ids::tokenDialog));
        QCOMPARE(part<QLabel>(u"title"_s)->text(), u"GitLab token"_s);
        QCOMPARE(text(ids::tokenBody),
                 u"Access uses the GitLab PAT native-app-<HOSTNAME> on this device."_s);
        QTRY_VERIFY(part(ids::tokenDot) && part(ids::tokenDot)->isVisible());
        // With nothing stored, the first inspection gets an empty string.
        QCOMPARE(m_workspace->inspectedCli, QStringList{QString()});
        QCOMPARE(part(ids::tokenDot)->property("valid").toBool(), false);
        // This dialog shows the validity line even without a token, unlike the set-up dialog.
        QCOMPARE(text(ids::tokenValidity), u"Valid for: No token stored locally"_s);

        test::PendingResult<std::optional<QString>> backend;
        m_workspace->heldToken = &backend;
        m_workspace->expiresAt = kNow.addSecs(30);
        part<QPushButton>(ids::tokenCheck)->click();
        QVERIFY(part(ids::tokenChecking)->isVisible());
        QCOMPARE(text(ids::tokenChecking), u"Checking token…"_s);
        backend.resolve(kSecret);
        QTRY_VERIFY(part(ids::tokenDot)->isVisible());
        m_workspace->heldToken = nullptr;
        QCOMPARE(m_workspace->inspectedCli, (QStringList{QString(), kSecret}));
        QCOMPARE(part(ids::tokenDot)->property("valid").toBool(), true);
        QCOMPARE(text(ids::tokenValidity),
                 l10n().local_token_valid_for(l10n().local_token_remaining_minutes(1)));
        // After a check, the button reads "Check again".
        QCOMPARE(part<QPushButton>(ids::tokenCheck)->text(), u"Check again"_s);
        part<QPushButton>(ids::tokenClose)->click();
        QVERIFY(test::runTask(std::move(shown)));
    }

    // Check again while a check waits: only the later check's answer is shown, whenever the
    // earlier one ends.
    void aLaterCheckWins()
    {
        QCoro::Task<bool> shown = showGitlabTokenDialog(m_window.get(), m_port->dialogServices());
        QTRY_VERIFY(part(ids::tokenDot) && part(ids::tokenDot)->isVisible());
        // Two checks are left waiting. The later one is resolved first and the earlier one fails
        // afterwards; the shown status must stay the later check's answer.
        test::PendingResult<std::optional<QString>> first;
        m_workspace->heldToken = &first;
        part<QPushButton>(ids::tokenCheck)->click();
        QTRY_COMPARE(m_workspace->ensureCalls, 1);
        test::PendingResult<std::optional<QString>> second;
        m_workspace->heldToken = &second;
        part<QPushButton>(ids::tokenCheck)->click();
        QTRY_COMPARE(m_workspace->ensureCalls, 2);

        second.resolve(kSecret);
        QTRY_VERIFY(part(ids::tokenDot)->isVisible());
        QCOMPARE(text(ids::tokenMessage), u"GitLab Token ist gültig."_s);
        first.fail(core::StateError(u"Nicht angemeldet."_s));
        // The 20 ms gives the late failure time to reach the dialog if it were going to.
        test::processEventsFor(std::chrono::milliseconds(20));
        QCOMPARE(text(ids::tokenMessage), u"GitLab Token ist gültig."_s);
        QCOMPARE(part(ids::tokenDot)->property("valid").toBool(), true);
        m_workspace->heldToken = nullptr;
        part<QPushButton>(ids::tokenClose)->click();
        QVERIFY(test::runTask(std::move(shown)));
    }

    // A check still waiting when its dialog closes goes on to store the token, without touching
    // the closed dialog.
    void closingWhileCheckingIsSafe()
    {
        // The backend is held from the start, so the first load's preparation is still checking
        // when Close is clicked.
        test::PendingResult<std::optional<QString>> backend;
        m_workspace->heldToken = &backend;
        m_workspace->identity = GitIdentity{u"Dana Dev"_s, u"dana@example.com"_s};
        QCoro::Task<> shown = showGitSetupDialog(m_window.get(), m_port->dialogServices());
        QTRY_VERIFY(part(ids::setupClose) && part(ids::setupClose)->isVisible());
        QTRY_COMPARE(m_workspace->ensureCalls, 1);
        QVERIFY(part(ids::tokenChecking)->isVisible());
        part<QPushButton>(ids::setupClose)->click();
        QVERIFY(test::runTask(std::move(shown)));
        QTRY_VERIFY(!part(ids::setupDialog));
        backend.resolve(kSecret);
        // The inspection and the store still happen after the dialog has closed.
        QTRY_COMPARE(m_workspace->inspectedGit, QStringList{kSecret});
        m_workspace->heldToken = nullptr;
        QCOMPARE(m_workspace->stored, QStringList{kSecret});
    }

    void screenshots_data() { test::addBrightnessRows(); }

    void screenshots()
    {
        QFETCH(Brightness, brightness);
        themeWindow(m_window.get(), brightness);
        m_workspace->identity = GitIdentity{u"Dana Dev"_s, u"dana@example.com"_s};
        m_workspace->credentialStore = kStored;
        // A 23-day expiry gives the screenshot a valid token with a days label.
        m_workspace->expiresAt = kNow.addDays(23);

        QCoro::Task<> setup = showGitSetupDialog(m_window.get(), m_port->dialogServices());
        QTRY_VERIFY(part(ids::tokenDot) && part(ids::tokenDot)->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(saveScreenshot(m_window.get(), u"projects_git_setup"_s, brightness));
        part<QPushButton>(ids::setupClose)->click();
        QVERIFY(test::runTask(std::move(setup)));

        // Emptying the store makes the token dialog's screenshot show the no-token state.
        m_workspace->credentialStore.reset();
        QCoro::Task<bool> token = showGitlabTokenDialog(m_window.get(), m_port->dialogServices());
        QTRY_VERIFY(part(ids::tokenDot) && part(ids::tokenDot)->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(saveScreenshot(m_window.get(), u"projects_token_dialog"_s, brightness));
        part<QPushButton>(ids::tokenClose)->click();
        QVERIFY(test::runTask(std::move(token)));
    }
};

QTEST_MAIN(TestGitSetup)
#include "tst_git_setup.moc"
