/*
 * Tests the developer-setup page's view-model layer: how wide grid cards are for a given width,
 * which status strip each tool card shows, how colours resolve against the light and dark
 * palettes, how sections are grouped and ordered, how project filtering works, the header's
 * last-checked text and the icon for each executable. The data-driven cases build statuses with
 * the shared test helpers, pass them to toolCardModel or buildDevSetupModel, and compare the
 * result field by field. The queue case connects a real install queue service through
 * DevSetupModelInputs::activeTask, so the model reads live task state. English is made the current
 * localization before any case runs, so expected labels are English strings.
 */
#include "dev_setup_statuses.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_color_palette.h"
#include "main_window/dev_setup/dev_setup_model.h"
#include "main_window/dev_setup/tool_icons.h"
#include "support/manual_clock.h"
#include "workspace/project_tool_requirements.h"
#include "workspace/tool_install_queue.h"

#include <QTest>

using namespace quorrel;
using namespace quorrel::main_window;
using namespace quorrel::test::dev_setup;
using Key = core::AppLocalizations::Key;
using core::AppIcon;

// QTest::addColumn and QFETCH need these custom types registered with the meta-type system.
Q_DECLARE_METATYPE(quorrel::workspace::DeveloperToolStatus)
Q_DECLARE_METATYPE(quorrel::main_window::ToolStripKind)
Q_DECLARE_METATYPE(quorrel::main_window::ToolLabelSource)
Q_DECLARE_METATYPE(quorrel::main_window::ToolColorRole)
Q_DECLARE_METATYPE(quorrel::core::AppIcon)

namespace {

// Every call returns the same English localization, dereferenced directly, so each case depends on
// forLanguage finding an English table.
const core::AppLocalizations &english()
{
    return *core::AppLocalizations::forLanguage(u"en");
}

// Flattens the model into section object names in display order, so one comparison can check a
// whole ordering or whether a single section is present.
QStringList sectionIds(const DevSetupModel &model)
{
    QStringList ids;
    for (const ToolSectionModel &section : model.sections)
        ids.append(section.objectName);
    return ids;
}

// Lists each card's executable across all sections in display order; its size is the card count,
// 19 for the full snapshot used below.
QStringList cardKeys(const DevSetupModel &model)
{
    QStringList keys;
    for (const ToolSectionModel &section : model.sections) {
        for (const ToolCardModel &card : section.cards)
            keys.append(card.status.executable);
    }
    return keys;
}

// One install whose progress the test never sends: it stays running.
struct HeldInstall
{
    // The queue task runs against the session this reporter hands out, and it ends only when the
    // test calls finish on the reporter.
    workspace::ToolInstallReporter reporter;
    // The returned start operation captures this, so the HeldInstall must outlive its task;
    // queueStrip therefore finishes both reporters and waits for the queue to drain before they go
    // out of scope.
    workspace::ToolInstallTask::StartOperation start()
    {
        return [this] { return reporter.session(); };
    }
};

} // namespace

// Private slots run in declaration order, and each slot ending in _data supplies the rows for the
// slot of the same name.
class TestDevSetupModel final : public QObject
{
    Q_OBJECT

private slots:
    // Sets the current localization for code that reads it instead of the table passed in, so
    // labels such as Update stay English.
    void initTestCase() { core::AppLocalizations::setCurrent(english()); }

    // Every row satisfies columns × cardWidth + (columns − 1) × 12 = width, e.g. 1000 = 5 × 190.4
    // + 4 × 12. One more column is rejected when cards would get too narrow: at 900 a fifth would
    // leave (900 − 48) / 5 = 170.4, so four cards at 216 are expected.
    void gridMetrics_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("cardWidth");
        QTest::newRow("1000") << 1000.0 << 5 << 190.4;
        QTest::newRow("900") << 900.0 << 4 << 216.0;
        QTest::newRow("700") << 700.0 << 3 << 225.333333;
        QTest::newRow("600") << 600.0 << 3 << 192.0;
        QTest::newRow("400") << 400.0 << 2 << 194.0;
        QTest::newRow("360") << 360.0 << 1 << 360.0;
        // At 241, two columns would leave (241 − 12) / 2 = 114.5 each, so a single full-width card
        // is expected.
        QTest::newRow("241: two would be 114.5") << 241.0 << 1 << 241.0;
        QTest::newRow("240") << 240.0 << 1 << 240.0;
    }

    void gridMetrics()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QFETCH(double, cardWidth);
        // The 1e-3 tolerance absorbs widths such as 700/3 that binary doubles cannot hold exactly;
        // on failure the message prints the computed value.
        const double computed = DevSetupToolGridMetrics::forWidth(width).cardWidth;
        QVERIFY2(std::abs(computed - cardWidth) < 1e-3, qPrintable(QString::number(computed)));
        // The columns and their gaps fill the width exactly.
        QVERIFY(std::abs(columns * computed + (columns - 1) * 12 - width) < 1e-6);
    }

    // The first rule that fits decides the strip; its label, icon, tap and colours.
    void strip_data()
    {
        // The columns cover every strip field the view binds: its kind, where the label comes
        // from, the text, the icon, whether a tap acts, the background role and opacity, the
        // foreground role, the object name, and the card's icon tint.
        QTest::addColumn<workspace::DeveloperToolStatus>("status");
        QTest::addColumn<bool>("verifying");
        QTest::addColumn<ToolStripKind>("kind");
        QTest::addColumn<ToolLabelSource>("source");
        QTest::addColumn<QString>("label");
        QTest::addColumn<AppIcon>("icon");
        QTest::addColumn<bool>("tappable");
        QTest::addColumn<ToolColorRole>("background");
        QTest::addColumn<double>("backgroundOpacity");
        QTest::addColumn<ToolColorRole>("foreground");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<ToolColorRole>("tint");
        using C = workspace::DeveloperToolCategory;
        using K = ToolStripKind;
        using S = ToolLabelSource;
        using R = ToolColorRole;
        // Most rows start from one installed and one missing base status and change them with the
        // helpers, so each row differs only in the feature under test.
        const auto installed = tool("cursor", "Cursor", C::aiApp, true);
        const auto missing = tool("claude", "Claude Code CLI", C::aiTerminal, false);

        // An update outranks the installed pill, so the installed tool shows Update; its tint
        // stays success because the tool is present.
        QTest::newRow("installed with update: update, tinted success")
            << with(installed, "extension_update") << false << K::update << S::key << u"Update"_qs
            << AppIcon::systemUpdate << true << R::primarySoft << 1.0 << R::primary
            << u"local-dev-setup-tool-cursor-install"_qs << R::success;
        // Attention on top of an update still shows Update; only the icon tint turns to warning.
        QTest::newRow("update needing attention: tinted warning")
            << attention(with(installed, "zv_update")) << false << K::update << S::key
            << u"Update"_qs << AppIcon::systemUpdate << true << R::primarySoft << 1.0 << R::primary
            << u"local-dev-setup-tool-cursor-install"_qs << R::warning;
        // A missing tool with an update also shows Update, and its tint is success, unlike the
        // plain install row's textSecondary.
        QTest::newRow("missing with update: update")
            << with(missing, "zv_update") << false << K::update << S::key << u"Update"_qs
            << AppIcon::systemUpdate << true << R::primarySoft << 1.0 << R::primary
            << u"local-dev-setup-tool-claude-install"_qs << R::success;
        // Without an update, an attention strip takes its text from the tool's install label
        // (source toolInstallLabel), here shown as Configure with a link icon on a warning
        // background at 0.14 opacity.
        QTest::newRow("git needing attention: configure with a link")
            << attention(tool("git", "Git", C::system, true, "Git konfigurieren")) << false
            << K::attention << S::toolInstallLabel << u"Configure"_qs << AppIcon::link << true
            << R::warning << 0.14 << R::warning << u"local-dev-setup-tool-git-install"_qs
            << R::warning;
        // An install label that starts something becomes Start with a play icon, for attention
        // strips and for install strips alike (see the row at 162).
        QTest::newRow("attention with start: play")
            << attention(tool("docker", "Docker", C::system, true, "Docker Desktop starten"))
            << false << K::attention << S::toolInstallLabel << u"Start"_qs << AppIcon::play << true
            << R::warning << 0.14 << R::warning << u"local-dev-setup-tool-docker-install"_qs
            << R::warning;
        // When the helper's second argument is false, the strip is still attention but cannot be
        // tapped and has an empty object name; the label falls back to Install.
        QTest::newRow("attention without install: no tap, no id")
            << attention(installed, false) << false << K::attention << S::toolInstallLabel
            << u"Install"_qs << AppIcon::link << false << R::warning << 0.14 << R::warning
            << QString() << R::warning;
        // Unavailable tools get muted textSecondary at 0.12 opacity but stay tappable and keep the
        // -install object name.
        QTest::newRow("unavailable")
            << with(missing, "platformUnavailable") << false << K::unavailable << S::key
            << u"Not available"_qs << AppIcon::block << true << R::textSecondary << 0.12
            << R::textSecondary << u"local-dev-setup-tool-claude-install"_qs << R::textSecondary;
        // Like the verifying strip, the installed pill cannot be tapped and its object name uses a
        // status- suffix instead of -install.
        QTest::newRow("installed: the pill")
            << installed << false << K::installed << S::key << u"Installed"_qs
            << AppIcon::checkCircle << false << R::installedBackground << 1.0
            << R::installedForeground << u"local-dev-setup-tool-cursor-status-installed"_qs
            << R::success;
        // An ongoing verification does not replace the pill of a tool that is already installed.
        QTest::newRow("installed and verifying keeps the pill")
            << installed << true << K::installed << S::key << u"Installed"_qs
            << AppIcon::checkCircle << false << R::installedBackground << 1.0
            << R::installedForeground << u"local-dev-setup-tool-cursor-status-installed"_qs
            << R::success;
        // A plain missing tool gets Install with a download icon, textPrimary on primarySoft, and
        // the textSecondary icon tint shared by the other missing-tool rows.
        QTest::newRow("install") << missing << false << K::install << S::toolInstallLabel
                                 << u"Install"_qs << AppIcon::download << true << R::primarySoft
                                 << 1.0 << R::textPrimary
                                 << u"local-dev-setup-tool-claude-install"_qs << R::textSecondary;
        QTest::newRow("install that starts: play")
            << tool("codex-desktop", "ChatGPT Desktop", C::aiApp, false, "ChatGPT starten") << false
            << K::install << S::toolInstallLabel << u"Start"_qs << AppIcon::play << true
            << R::primarySoft << 1.0 << R::textPrimary
            << u"local-dev-setup-tool-codex-desktop-install"_qs << R::textSecondary;
        // Verification turns a missing tool's install strip into an untappable Checking… strip
        // with a refresh icon.
        QTest::newRow("missing and verifying: checking")
            << missing << true << K::verifying << S::key << u"Checking…"_qs << AppIcon::refresh
            << false << R::surfaceMuted << 1.0 << R::primary
            << u"local-dev-setup-tool-claude-status-verifying"_qs << R::textSecondary;
        // A locked strip reads the version label (source toolVersionLabel), shows a lock icon, and
        // stays tappable on a warning background.
        QTest::newRow("locked: version label with a lock, tappable")
            << locked(tool("hvm", "HVM", C::versionManager, false)) << false << K::locked
            << S::toolVersionLabel << u"Requires Homebrew"_qs << AppIcon::lock << true << R::warning
            << 0.14 << R::warning << u"local-dev-setup-tool-hvm-install"_qs << R::textSecondary;
    }

    void strip()
    {
        QFETCH(workspace::DeveloperToolStatus, status);
        QFETCH(bool, verifying);
        QFETCH(ToolStripKind, kind);
        QFETCH(ToolLabelSource, source);
        QFETCH(QString, label);
        QFETCH(AppIcon, icon);
        QFETCH(bool, tappable);
        QFETCH(ToolColorRole, background);
        QFETCH(double, backgroundOpacity);
        QFETCH(ToolColorRole, foreground);
        QFETCH(QString, objectName);
        QFETCH(ToolColorRole, tint);
        // With no queue task passed, the queue strip kind cannot occur in these rows; queueStrip
        // covers that path.
        const ToolCardModel card = toolCardModel(status, nullptr, verifying, english());
        QCOMPARE(card.strip.kind, kind);
        QCOMPARE(card.strip.labelSource, source);
        // labelKey is set exactly when the label comes from a localization key; the other sources
        // carry only the text.
        QCOMPARE(card.strip.labelKey.has_value(), source == ToolLabelSource::key);
        QCOMPARE(card.strip.label, label);
        QCOMPARE(card.strip.icon, icon);
        QCOMPARE(card.strip.tappable, tappable);
        QCOMPARE(card.strip.background.role, background);
        QCOMPARE(card.strip.background.opacity, backgroundOpacity);
        QCOMPARE(card.strip.foreground.role, foreground);
        QCOMPARE(card.strip.objectName, objectName);
        QCOMPARE(card.iconTint.role, tint);
        // The card's own object name is always the prefix plus the executable, independent of the
        // strip's object name, which can be empty.
        QCOMPARE(card.objectName, u"local-dev-setup-tool-"_qs + status.executable);
    }

    // Checks the localization key behind each of the three key-sourced texts, so a matching
    // translation cannot hide a wrong key.
    void stripKeys()
    {
        const auto missing =
            tool("claude", "Claude", workspace::DeveloperToolCategory::aiTerminal, false);
        QCOMPARE(
            toolCardModel(with(missing, "zv_update"), nullptr, false, english()).strip.labelKey,
            Key::local_action_update);
        QCOMPARE(toolCardModel(missing, nullptr, true, english()).strip.labelKey,
                 Key::local_tool_check_status_checking);
        QCOMPARE(toolCardModel(with(missing, "platformUnavailable"), nullptr, false, english())
                     .strip.labelKey,
                 Key::local_tool_status_not_available);
    }

    // The installed pill's green is its own in both themes; the rest follows the palette.
    void installedColors()
    {
        // The installed background is a fixed colour in the light palette but the dark palette's
        // success at 0.12 alpha; the foreground is the same fixed colour in both.
        const ToolColor background{ToolColorRole::installedBackground};
        const ToolColor foreground{ToolColorRole::installedForeground};
        const auto &light = core::AppColorPalette::light();
        const auto &dark = core::AppColorPalette::dark();
        QCOMPARE(background.resolve(light), QColor(0xE8, 0xF7, 0xF1));
        QColor darkBackground = dark.success;
        darkBackground.setAlphaF(0.12f);
        QCOMPARE(background.resolve(dark), darkBackground);
        QCOMPARE(foreground.resolve(light), QColor(0x5A, 0xCB, 0xA8));
        QCOMPARE(foreground.resolve(dark), QColor(0x5A, 0xCB, 0xA8));
        // Other roles resolve to their palette entry with the opacity applied as alpha, shown here
        // with warning at 0.14.
        QColor warning = light.warning;
        warning.setAlphaF(0.14f);
        QCOMPARE((ToolColor{ToolColorRole::warning, 0.14}.resolve(light)), warning);
    }

    // A task in the queue wins over a running verification; a settled tool under verification
    // keeps its pill.
    void queueStrip()
    {
        // The manual clock gives the queue a fixed notion of now, so nothing depends on wall time.
        test::ManualClock clock{QDateTime(QDate(2026, 5, 4), QTime(10, 30))};
        workspace::ToolInstallQueueService queue(clock);
        HeldInstall running;
        HeldInstall waiting;
        auto statuses = inventoryStatuses();
        const auto nvm = statuses.at(2);
        const auto claude = statuses.at(8);
        // Enqueue order matters: the first task starts running while the second waits behind it,
        // which gives one Installing… strip and one Queued strip.
        queue.enqueue(nvm.name, running.start(), nvm);
        queue.enqueue(claude.name, waiting.start(), claude);
        // Waits until the first task reports running before the model is built, since building
        // earlier could capture it while still queued; QTRY spins the event loop the queue needs
        // to start it.
        QTRY_COMPARE_WITH_TIMEOUT(queue.activeTaskFor(u"nvm"_qs)->status(),
                                  workspace::ToolInstallTaskStatus::running, 5000);
        DevSetupModelInputs inputs;
        inputs.snapshot.tools = statuses;
        // Three executables are being verified, two with queue tasks and one without, so the test
        // shows that a queue task beats verification and that verification leaves an installed
        // tool's pill alone.
        inputs.verifyingExecutables = {u"nvm"_qs, u"claude"_qs, u"fvm"_qs};
        // The model reads task state for each executable through this callback; the captured
        // reference needs queue to outlive the model build, which it does here.
        inputs.activeTask = [&queue](const QString &key) { return queue.activeTaskFor(key); };
        const DevSetupModel model = buildDevSetupModel(inputs, english());
        // An unknown key yields a default card, so a missing executable fails as a kind mismatch
        // rather than crashing.
        const auto card = [&](const QString &key) {
            for (const ToolSectionModel &section : model.sections) {
                for (const ToolCardModel &c : section.cards) {
                    if (c.status.executable == key)
                        return c;
                }
            }
            return ToolCardModel{};
        };
        QCOMPARE(card(u"nvm"_qs).strip.kind, ToolStripKind::queue);
        QCOMPARE(card(u"nvm"_qs).strip.label, u"Installing…"_qs);
        QCOMPARE(card(u"nvm"_qs).strip.taskStatus, workspace::ToolInstallTaskStatus::running);
        QCOMPARE(card(u"claude"_qs).strip.kind, ToolStripKind::queue);
        QCOMPARE(card(u"claude"_qs).strip.label, u"Queued"_qs);
        QCOMPARE(card(u"fvm"_qs).strip.kind, ToolStripKind::installed);
        // Finishing both sessions lets the queue drain, and waiting for activeCount 0 keeps tasks
        // from outliving the HeldInstall objects their start lambdas reference.
        running.reporter.finish(core::OperationResult::succeeded());
        waiting.reporter.finish(core::OperationResult::succeeded());
        QTRY_COMPARE_WITH_TIMEOUT(queue.activeCount(), 0, 5000);
    }

    // All seven sections in their order, each keeping the inventory's order; the IDEs sorted.
    void sections()
    {
        DevSetupModelInputs inputs;
        inputs.snapshot = snapshot();
        // An extra installed version-manager tool is appended; the checks below expect it to get
        // no card.
        inputs.snapshot.tools.append(
            tool("asdf", "asdf", workspace::DeveloperToolCategory::versionManager, true));
        const DevSetupModel model = buildDevSetupModel(inputs, english());
        // All seven sections appear in a fixed order that does not depend on the inventory.
        QCOMPARE(
            sectionIds(model),
            (QStringList{
                u"local-dev-setup-category-system"_qs, u"local-dev-setup-category-dev-tools"_qs,
                u"local-dev-setup-category-mobile"_qs, u"local-dev-setup-category-ai-apps"_qs,
                u"local-dev-setup-category-ai-terminal"_qs, u"local-dev-setup-category-ide"_qs,
                u"local-dev-setup-category-remote-development"_qs}));
        QCOMPARE(model.sections.at(0).title, u"System"_qs);
        QCOMPARE(model.sections.at(6).title, u"Remote development"_qs);
        // Cards keep the inventory order within each section, except the IDE section, which
        // sortIdeTools orders; there are 19 cards in all.
        QCOMPARE(cardKeys(model),
                 (QStringList{u"git"_qs, u"docker"_qs, u"zv"_qs, u"chrome"_qs, u"fvm"_qs, u"nvm"_qs,
                              u"hvm"_qs, u"pvm"_qs, u"android-sdk"_qs, u"claude-desktop"_qs,
                              u"codex-desktop"_qs, u"cursor"_qs, u"antigravity"_qs, u"claude"_qs,
                              u"codex"_qs, u"olmuth-extension"_qs, u"idea"_qs, u"code"_qs,
                              u"code-server"_qs}));
        QVERIFY(!cardKeys(model).contains(u"asdf"_qs));
        // The snapshot offers three projects as filter choices, and with no filter set there is no
        // hint.
        QVERIFY(model.filterProjects.size() == 3);
        QVERIFY(!model.filterHint);
    }

    // The extension first whatever its name, then by name with upper-case letters first; two
    // extension statuses go by name too, and equal names keep their order.
    void ideOrder()
    {
        using C = workspace::DeveloperToolCategory;
        // Two extension entries and two entries sharing one name exercise both tie rules.
        QList<workspace::DeveloperToolStatus> ides{
            tool("code", "vs code", C::ide, true),
            tool("olmuth-extension", "Zeta extension", C::ide, true),
            tool("idea", "IntelliJ", C::ide, true),
            tool("cursor", "Cursor", C::ide, true),
            tool("olmuth-extension", "Alpha extension", C::ide, false),
            tool("code-server", "IntelliJ", C::ide, false),
            tool("antigravity", "antigravity", C::ide, true),
        };
        QStringList order;
        for (const auto &status : sortIdeTools(ides))
            order.append(status.name + u'/' + status.executable);
        // The name comparison puts upper case before lower case, so C < I < a < v; the two entries
        // with the same name keep their input order, idea before code-server, so the sort is
        // stable.
        QCOMPARE(order, (QStringList{u"Alpha extension/olmuth-extension"_qs,
                                     u"Zeta extension/olmuth-extension"_qs, u"Cursor/cursor"_qs,
                                     u"IntelliJ/idea"_qs, u"IntelliJ/code-server"_qs,
                                     u"antigravity/antigravity"_qs, u"vs code/code"_qs}));
    }

    void filter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<bool>("mobile");
        // A known project id filters and adds a hint, and the mobile section appears only for the
        // project with an app component; an unknown or empty id keeps all 19 cards and shows no
        // hint.
        QTest::newRow("no app component: no mobile section") << u"p-shop"_qs << true << false;
        QTest::newRow("app component: mobile section") << u"p-app"_qs << true << true;
        QTest::newRow("unknown id: all, no hint") << u"p-gone"_qs << false << true;
        QTest::newRow("empty id: all") << QString() << false << true;
    }

    void filter()
    {
        QFETCH(QString, filter);
        QFETCH(bool, filtered);
        QFETCH(bool, mobile);
        DevSetupModelInputs inputs;
        inputs.snapshot = snapshot();
        inputs.projectFilter = filter;
        const DevSetupModel model = buildDevSetupModel(inputs, english());
        QCOMPARE(sectionIds(model).contains(u"local-dev-setup-category-mobile"_qs), mobile);
        QCOMPARE(model.filterProject.has_value(), filtered);
        QCOMPARE(model.filterHint.has_value(), filtered);
        // The filter value is the caller's; the view only reads it.
        QCOMPARE(inputs.projectFilter, std::optional<QString>(filter));
        // Unfiltered runs must show the full inventory.
        if (!filtered) {
            QCOMPARE(cardKeys(model).size(), 19);
            return;
        }
        // The hint quotes the filtered project's name.
        QCOMPARE(*model.filterHint,
                 u"Recommended tools for \""_qs + model.filterProject->name + u"\":"_qs);
        // Each remaining card must be one that ProjectToolRequirements lists for the project, and
        // at least one card must have been dropped.
        const QStringList wanted =
            workspace::ProjectToolRequirements::executablesForProject(*model.filterProject);
        const QStringList keys = cardKeys(model);
        QVERIFY(keys.size() < 19);
        for (const QString &key : keys)
            QVERIFY2(wanted.contains(key), qPrintable(key));
        // The test expects these four executables in both filtered rows.
        for (const QString &key : {u"git"_qs, u"zv"_qs, u"chrome"_qs, u"olmuth-extension"_qs})
            QVERIFY2(keys.contains(key), qPrintable(key));
    }

    void header()
    {
        DevSetupModelInputs inputs;
        // This snapshot carries no projects, so filterProjects is empty; with no saved time there
        // is no last-checked line, and rechecking is enabled.
        inputs.snapshot = snapshot(false);
        DevSetupModel model = buildDevSetupModel(inputs, english());
        QVERIFY(!model.lastCheckedText);
        QVERIFY(model.filterProjects.isEmpty());
        QVERIFY(model.recheckEnabled);

        // The saved time includes seconds, but the text drops them and shows only the date, hours
        // and minutes.
        inputs.lastSavedAt = QDateTime(QDate(2025, 3, 5), QTime(9, 7, 41));
        // A pending required tool check disables rechecking.
        inputs.toolCheckRequired = true;
        inputs.projectFilter = u"p-shop"_qs; // no projects: nothing to filter by
        model = buildDevSetupModel(inputs, english());
        QCOMPARE(model.lastCheckedText,
                 std::optional<QString>(u"Last checked: 05.03.2025 09:07"_qs));
        QVERIFY(!model.recheckEnabled);
        QVERIFY(!model.filterHint);
        // lastCheckedText takes the localization as an argument, so the German table puts the same
        // dd.MM.yyyy HH:mm stamp into its own sentence.
        QCOMPARE(lastCheckedText(*core::AppLocalizations::forLanguage(u"de"),
                                 QDateTime(QDate(2025, 12, 31), QTime(23, 59))),
                 core::AppLocalizations::forLanguage(u"de")->local_tool_check_last_checked(
                     u"31.12.2025 23:59"_qs));
    }

    // An unknown key's icon depends on install state (checkCircle when installed, errorCircle when
    // missing), while the asset lookup ignores install state.
    void icons_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<AppIcon>("icon");
        QTest::addColumn<QString>("asset");
        QTest::newRow("git") << u"git"_qs << true << AppIcon::mergeType
                             << u"assets/tech-icons/git.png"_qs;
        // This key has no icon of its own, so the missing state gives errorCircle, yet it still
        // maps to an asset shared with another key.
        QTest::newRow("bash: asset only")
            << u"bash"_qs << false << AppIcon::errorCircle << u"assets/tech-icons/git.png"_qs;
        // This key falls back to checkCircle but reuses another tool's image as its asset.
        QTest::newRow("python shows node")
            << u"asdf-plugin-python"_qs << true << AppIcon::checkCircle
            << u"assets/tech-icons/nodejs.png"_qs;
        QTest::newRow("code-server")
            << u"code-server"_qs << true << AppIcon::code << u"assets/tech-icons/vscode.png"_qs;
        QTest::newRow("extension") << u"olmuth-extension"_qs << true << AppIcon::extension
                                   << u"assets/tech-icons/vscode.png"_qs;
        QTest::newRow("zv") << u"zv"_qs << false << AppIcon::terminal
                            << u"assets/tech-icons/zv-cli.png"_qs;
        QTest::newRow("xcode-clt")
            << u"xcode-clt"_qs << true << AppIcon::phone << u"assets/tech-icons/xcode.png"_qs;
        // Keys are matched case-sensitively and as a whole, so a capitalised key gets neither the
        // lowercase key's icon nor its asset.
        QTest::newRow("whole key only") << u"Git"_qs << true << AppIcon::checkCircle << QString();
        QTest::newRow("unknown, missing")
            << u"nginx-x"_qs << false << AppIcon::errorCircle << QString();
        QTest::newRow("gitlab-token")
            << u"gitlab-token"_qs << true << AppIcon::hub << u"assets/tech-icons/gitlab.png"_qs;
    }

    void icons()
    {
        QFETCH(QString, key);
        QFETCH(bool, installed);
        QFETCH(AppIcon, icon);
        QFETCH(QString, asset);
        QCOMPARE(toolIconForExecutable(key, installed), icon);
        // A key without an asset gives nullopt, which is compared here as an empty string.
        QCOMPARE(toolAssetPathForExecutable(key).value_or(QString()), asset);
    }
};

// QTEST_GUILESS_MAIN runs under QCoreApplication: there are no widgets, but the event loop needed
// by the QTRY waits is there.
QTEST_GUILESS_MAIN(TestDevSetupModel)
#include "tst_dev_setup_model.moc"
