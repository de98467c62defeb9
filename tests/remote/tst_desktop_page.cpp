/*
 * Checks the browser desktop page that desktopPage builds from a language and a listening probe,
 * the static gateway-off page, and how desktopPageLanguage picks a language from a lang value and
 * an Accept-Language header. The tests read the returned HTML as plain text and take it apart with
 * small regular-expression helpers instead of a parser. They therefore depend on the markup's
 * shape: quoted id attributes, no same-tag nesting around an id, and script and style bodies taken
 * byte for byte. The content security policy returned beside the HTML is split into directives and
 * compared with SHA-256 hash sources computed here from each inline script and style, so the
 * page's scripts and its policy must change together.
 */
#include "remote/desktop_client_bundle.h"
#include "remote/desktop_page.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel::remote;

namespace {

// Decodes the page bytes as UTF-8, which the umlauts, dashes and ellipses in the expected texts
// need.
QString pageText(const DesktopPage &page)
{
    return QString::fromUtf8(page.html);
}

// The text of the element with the id (no nested elements of the same tag).
QString elementText(const QString &html, const QString &id)
{
    // The backreference \1 makes the closing tag match the opening one, and the lazy (.*?) stops
    // at its first closing tag; DotMatchesEverything lets the content span lines. For id
    // dock-heading and a span holding X, the second capture is X.
    const QRegularExpression pattern(
        QStringLiteral(R"(<(\w+)[^>]*\sid="%1"[^>]*>(.*?)</\1>)").arg(id),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(html);
    // Returns a sentinel instead of an empty string, so a missing element never passes a
    // comparison with an empty expected text such as detail-host's.
    return match.hasMatch() ? match.captured(2) : QStringLiteral("<missing>");
}

// The opening tag of the element with the id.
QString openingTag(const QString &html, const QString &id)
{
    const QRegularExpression pattern(QStringLiteral(R"(<\w+[^>]*\sid="%1"[^>]*>)").arg(id));
    // When nothing matches, captured(0) is an empty string, and a later search in it for " hidden"
    // finds nothing.
    return pattern.match(html).captured(0);
}

// The sources of one directive of the policy.
QStringList directive(const QByteArray &policy, const QString &name)
{
    // Directives are separated by semicolons, and simplified() trims and collapses runs of spaces.
    // For "script-src 'a'  'b';" the words are script-src, 'a' and 'b', and the result is 'a',
    // 'b'. An empty trailing entry yields one empty word, which never matches a name. An absent
    // directive gives an empty list.
    for (const QString &entry : QString::fromUtf8(policy).split(u';')) {
        QStringList words = entry.simplified().split(u' ');
        if (words.value(0) == name) {
            words.removeFirst();
            return words;
        }
    }
    return {};
}

QString sha256Source(const QString &text)
{
    // Builds a CSP hash source: the SHA-256 of the text's UTF-8 bytes, Base64 encoded and wrapped
    // as 'sha256-…'. The digest covers the exact element content, so one added space or newline
    // inside a script or style tag changes it.
    return QStringLiteral("'sha256-%1'")
        .arg(QString::fromLatin1(
            QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toBase64()));
}

// The contents of every element of the tag, in order.
QStringList contentsOf(const QString &html, const QString &tag)
{
    QStringList contents;
    // The optional group allows attributes after a space but rejects longer tag names that begin
    // with the same letters. The lazy body keeps consecutive elements apart instead of running
    // from the first opening tag to the last closing tag.
    const QRegularExpression pattern(QStringLiteral("<%1( [^>]*)?>(.*?)</%1>").arg(tag),
                                     QRegularExpression::DotMatchesEverythingOption);
    for (const QRegularExpressionMatch &match : pattern.globalMatch(html))
        contents << match.captured(2);
    return contents;
}

// Only the VNC side listens, and the gateway port keeps its default; the initialStatus rows expect
// no status text in this case.
const DesktopPageProbe vncRunning{.vncListening = true, .gatewayListening = false};

} // namespace

// Each slot is a Qt Test function, and each _data slot supplies the rows its namesake reads
// through QFETCH.
class DesktopPageTest : public QObject
{
    Q_OBJECT

private slots:
    void language_data();
    void language();
    void pageFollowsLanguage_data();
    void pageFollowsLanguage();
    void initialStatus_data();
    void initialStatus();
    void elementsPresentOnce();
    void dockStartsClosedWithItsEntries();
    void everyScriptIsInlineAndAdmittedByItsHash_data();
    void everyScriptIsInlineAndAdmittedByItsHash();
    void policyAdmitsNothingElse();
    void gatewayOffPage();
};

void DesktopPageTest::language_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("acceptLanguage");
    QTest::addColumn<DesktopPageLanguage>("expected");

    // An explicit supported lang wins over the header, and "fr" and "EN" both yield English. An
    // unknown "xx" leaves the choice to the header.
    QTest::newRow("lang de beats the header") << "de"
                                              << "en-US, en" << DesktopPageLanguage::German;
    QTest::newRow("lang fr is English") << "fr"
                                        << "de" << DesktopPageLanguage::English;
    QTest::newRow("lang in capitals") << "EN"
                                      << "de" << DesktopPageLanguage::English;
    QTest::newRow("unknown lang falls to the header") << "xx"
                                                      << "en" << DesktopPageLanguage::English;
    // Rows with an empty lang test the header alone. fr-CH listed before de gives English, an
    // unsupported ja is passed over to reach de, and a header with no supported entry, or no
    // header at all, gives German.
    QTest::newRow("Swiss French before German") << ""
                                                << "fr-CH, de" << DesktopPageLanguage::English;
    QTest::newRow("German first") << ""
                                  << "de-AT, en;q=0.8" << DesktopPageLanguage::German;
    QTest::newRow("unsupported then German") << ""
                                             << "ja, de" << DesktopPageLanguage::German;
    QTest::newRow("nothing supported") << ""
                                       << "ja, zh" << DesktopPageLanguage::German;
    QTest::newRow("none at all") << ""
                                 << "" << DesktopPageLanguage::German;
}

void DesktopPageTest::language()
{
    QFETCH(QString, lang);
    QFETCH(QString, acceptLanguage);
    QFETCH(DesktopPageLanguage, expected);

    QCOMPARE(desktopPageLanguage(lang, acceptLanguage), expected);
}

void DesktopPageTest::pageFollowsLanguage_data()
{
    QTest::addColumn<DesktopPageLanguage>("language");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("German") << DesktopPageLanguage::German << "de"
                            << QStringList{
                                   u"Damit du diesen Workspace im Browser öffnen kannst."_s,
                                   u">Öffnen</button>"_s,
                                   u"aria-label=\"Verbindung\""_s,
                                   u">Zuklappen</button>"_s,
                                   u"<dt>Adresse</dt>"_s,
                                   u"<dt>Art</dt>"_s,
                                   u"<dt>Auflösung</dt>"_s,
                                   u"<dt>Status</dt>"_s,
                                   u">Trennen</button>"_s,
                                   u"\"Desktop getrennt.\""_s,
                                   u"\"Desktop wird verbunden…\""_s,
                                   u"\"Desktop wird vorbereitet…\""_s,
                                   u"\"Desktop-Dienst ist noch nicht bereit.\""_s,
                                   u"\"Desktop konnte nicht gestartet werden.\""_s,
                               };
    QTest::newRow("English") << DesktopPageLanguage::English << "en"
                             << QStringList{
                                    u"Open this workspace in the browser."_s,
                                    u">Open</button>"_s,
                                    u"aria-label=\"Connection\""_s,
                                    u">Collapse</button>"_s,
                                    u"<dt>Address</dt>"_s,
                                    u"<dt>Type</dt>"_s,
                                    u"<dt>Resolution</dt>"_s,
                                    u"<dt>Status</dt>"_s,
                                    u">Disconnect</button>"_s,
                                    u"\"Desktop disconnected.\""_s,
                                    u"\"Connecting to the desktop…\""_s,
                                    u"\"Preparing the desktop…\""_s,
                                    u"\"The desktop service is not ready yet.\""_s,
                                    u"\"The desktop could not be started.\""_s,
                                };
}

void DesktopPageTest::pageFollowsLanguage()
{
    QFETCH(DesktopPageLanguage, language);
    QFETCH(QString, lang);
    QFETCH(QStringList, texts);

    // Both rows use the same vncRunning probe, so they differ only in translated text; the title
    // is the same in both languages.
    const QString html = pageText(desktopPage(language, vncRunning));
    QVERIFY(html.startsWith(u"<!DOCTYPE html>"));
    QVERIFY(html.contains(QStringLiteral("<html lang=\"%1\">").arg(lang)));
    QCOMPARE(contentsOf(html, QStringLiteral("title")), QStringList{u"Web Desktop"_s});
    QCOMPARE(elementText(html, QStringLiteral("rdp-title")), u"Web Desktop"_s);
    // Each expected fragment carries its surrounding markup or quotes, which ties the text to a
    // button, term, attribute value or script string literal rather than to any occurrence.
    for (const QString &text : texts)
        QVERIFY2(html.contains(text), qPrintable(text));
}

void DesktopPageTest::initialStatus_data()
{
    QTest::addColumn<DesktopPageLanguage>("language");
    QTest::addColumn<bool>("vnc");
    QTest::addColumn<bool>("gateway");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("expected");

    // When VNC answers, the status is empty whether or not the gateway listens. A gateway alone
    // gives a getting-ready message, and neither gives a message naming the probe's port, so the
    // last row expects 13389 instead of 3389.
    QTest::newRow("VNC answers") << DesktopPageLanguage::German << true << true << 3389 << "";
    QTest::newRow("VNC alone answers")
        << DesktopPageLanguage::English << true << false << 3389 << "";
    QTest::newRow("only the gateway, German")
        << DesktopPageLanguage::German << false << true << 3389 << "Der Desktop wird vorbereitet.";
    QTest::newRow("only the gateway, English")
        << DesktopPageLanguage::English << false << true << 3389 << "The desktop is getting ready.";
    QTest::newRow("nothing, German") << DesktopPageLanguage::German << false << false << 3389
                                     << "Auf Port 3389 läuft kein Desktop-Dienst.";
    QTest::newRow("nothing, English") << DesktopPageLanguage::English << false << false << 3389
                                      << "No desktop service is listening on port 3389.";
    QTest::newRow("nothing, other port") << DesktopPageLanguage::English << false << false << 13389
                                         << "No desktop service is listening on port 13389.";
}

void DesktopPageTest::initialStatus()
{
    QFETCH(DesktopPageLanguage, language);
    QFETCH(bool, vnc);
    QFETCH(bool, gateway);
    QFETCH(int, port);
    QFETCH(QString, expected);

    const DesktopPageProbe probe{
        .vncListening = vnc, .gatewayListening = gateway, .gatewayPort = port};
    const QString html = pageText(desktopPage(language, probe));
    // The status element must exist in every case: an empty expected text matches only an element
    // that exists and is empty, because a missing one yields the sentinel.
    QCOMPARE(elementText(html, QStringLiteral("rdp-status")), expected);
    // An empty status takes no room.
    QCOMPARE(openingTag(html, QStringLiteral("rdp-status")).contains(u" hidden"),
             expected.isEmpty());
}

void DesktopPageTest::elementsPresentOnce()
{
    const QString html = pageText(desktopPage(DesktopPageLanguage::English, vncRunning));
    // Each id must occur exactly once as an attribute. The leading space in the searched text
    // keeps a name such as data-id="stage" from counting.
    const QStringList ids{u"intro"_s,         u"rdp-title"_s,  u"rdp-status"_s,  u"rdp-connect"_s,
                          u"stage"_s,         u"screen"_s,     u"dock"_s,        u"dock-toggle"_s,
                          u"dock-collapse"_s, u"dock-panel"_s, u"detail-host"_s, u"detail-size"_s,
                          u"detail-status"_s, u"disconnect"_s};
    for (const QString &id : ids)
        QVERIFY2(html.count(QStringLiteral(" id=\"%1\"").arg(id)) == 1, qPrintable(id));

    // No id twice, the two brand marks' gradients included.
    QStringList all;
    // Scans every tag that has an id attribute, including those inside inline SVGs, and fails on
    // the first id seen twice. Because [^>]* is greedy, the capture is the last id attribute
    // within a tag.
    for (const QRegularExpressionMatch &match :
         QRegularExpression(QStringLiteral("<[^>]*\\sid=\"([^\"]+)\"")).globalMatch(html)) {
        QVERIFY2(!all.contains(match.captured(1)), qPrintable(match.captured(1)));
        all << match.captured(1);
    }
    // The intro's brand: the mark, then the word.
    QVERIFY(QRegularExpression(
                QStringLiteral(R"(<div class="brand"><svg [^>]*>.*</svg><span>Trelvix</span>)"))
                .match(html)
                .hasMatch());
}

void DesktopPageTest::dockStartsClosedWithItsEntries()
{
    // The page opens on the intro. The stage, the dock panel and the collapse button carry the
    // hidden attribute, and the intro does not.
    const QString html = pageText(desktopPage(DesktopPageLanguage::German, vncRunning));
    QVERIFY(openingTag(html, QStringLiteral("stage")).contains(u" hidden"));
    QVERIFY(openingTag(html, QStringLiteral("dock-panel")).contains(u" hidden"));
    QVERIFY(openingTag(html, QStringLiteral("dock-collapse")).contains(u" hidden"));
    QVERIFY(!openingTag(html, QStringLiteral("intro")).contains(u" hidden"));
    // The closed dock toggle holds both an arrow and an inline SVG. The detail fields start with
    // an empty host, a dash for the size, the German word for connected, and Browser as the type.
    QVERIFY(elementText(html, QStringLiteral("dock-toggle")).contains(u"▾"));
    QVERIFY(elementText(html, QStringLiteral("dock-toggle")).contains(u"<svg"));
    QCOMPARE(elementText(html, QStringLiteral("dock-heading")), u"Trelvix"_s);
    QCOMPARE(elementText(html, QStringLiteral("detail-host")), QString());
    QCOMPARE(elementText(html, QStringLiteral("detail-size")), u"—"_s);
    QCOMPARE(elementText(html, QStringLiteral("detail-status")), u"Verbunden"_s);
    QVERIFY(html.contains(u"<dd>Browser</dd>"));
    // The page and the remote screen share the dark background.
    QVERIFY(html.contains(u"background: #15181D"));
}

void DesktopPageTest::everyScriptIsInlineAndAdmittedByItsHash_data()
{
    QTest::addColumn<DesktopPageLanguage>("language");
    QTest::addColumn<bool>("vnc");
    QTest::newRow("German") << DesktopPageLanguage::German << true;
    QTest::newRow("English, nothing running") << DesktopPageLanguage::English << false;
}

void DesktopPageTest::everyScriptIsInlineAndAdmittedByItsHash()
{
    QFETCH(DesktopPageLanguage, language);
    QFETCH(bool, vnc);

    // Only vncListening is set here, so the other probe fields keep their defaults. The two rows
    // cover both languages and both VNC states, so the hashes of each variant of the page are
    // checked.
    const DesktopPage page = desktopPage(language, DesktopPageProbe{.vncListening = vnc});
    const QString html = pageText(page);
    // No src attribute and no link element may appear: everything the page runs or styles is
    // inline, which is what lets hash sources cover all of it.
    QVERIFY(!html.contains(u" src="));
    QVERIFY(!html.contains(u"<link"));

    const QStringList scripts = contentsOf(html, QStringLiteral("script"));
    QCOMPARE(scripts.size(), 2);
    // The VNC client first, exactly as bundled, then the page's own script that uses it.
    const QString bundle = QString::fromUtf8(desktopClientBundle().toByteArray());
    // The size floor keeps the equality check below from passing against an empty or truncated
    // bundle.
    QVERIFY(bundle.size() > 100000);
    QVERIFY(bundle.contains(u"globalThis.DesktopVncClient = load(\"lib/rfb.js\")"));
    QCOMPARE(scripts.at(0), bundle);
    QVERIFY(scripts.at(1).contains(u"globalThis.DesktopVncClient"));
    QVERIFY(scripts.at(1).contains(u"\"/desktop/ws\""));

    // The policy must list one hash per script, in page order. With two scripts, script-src holds
    // exactly those two sources and nothing else.
    QStringList expected;
    for (const QString &script : scripts)
        expected << sha256Source(script);
    QCOMPARE(directive(page.contentSecurityPolicy, QStringLiteral("script-src")), expected);

    // There must be a single inline style, and its hash must be the only style-src source.
    const QStringList styles = contentsOf(html, QStringLiteral("style"));
    QCOMPARE(styles.size(), 1);
    QCOMPARE(directive(page.contentSecurityPolicy, QStringLiteral("style-src")),
             QStringList{sha256Source(styles.at(0))});
}

void DesktopPageTest::policyAdmitsNothingElse()
{
    const QByteArray policy =
        desktopPage(DesktopPageLanguage::English, vncRunning).contentSecurityPolicy;
    // Anything not named falls back to default-src 'none'. Connections may go only to the page's
    // own origin, images may come only from data: URLs, and neither a base element nor framing by
    // another page is allowed.
    QCOMPARE(directive(policy, QStringLiteral("default-src")), QStringList{u"'none'"_s});
    QCOMPARE(directive(policy, QStringLiteral("connect-src")), QStringList{u"'self'"_s});
    QCOMPARE(directive(policy, QStringLiteral("img-src")), QStringList{u"data:"_s});
    QCOMPARE(directive(policy, QStringLiteral("base-uri")), QStringList{u"'none'"_s});
    QCOMPARE(directive(policy, QStringLiteral("frame-ancestors")), QStringList{u"'none'"_s});
    // These substring checks span the whole policy: no unsafe- keyword, no http or https source
    // and no wildcard in any directive.
    QVERIFY(!policy.contains("unsafe"));
    QVERIFY(!policy.contains("http"));
    QVERIFY(!policy.contains('*'));
}

void DesktopPageTest::gatewayOffPage()
{
    // desktopGatewayOffPage takes no arguments and returns bare HTML. Its title differs from the
    // live page's, its status text is German only, and its heading must be an h1.
    const QString html = QString::fromUtf8(desktopGatewayOffPage());
    QCOMPARE(contentsOf(html, QStringLiteral("title")), QStringList{u"Trelvix Desktop"_s});
    QCOMPARE(elementText(html, QStringLiteral("rdp-title")), u"Trelvix Desktop"_s);
    QVERIFY(openingTag(html, QStringLiteral("rdp-title")).startsWith(u"<h1"));
    QCOMPARE(elementText(html, QStringLiteral("rdp-status")), u"RDP-Gateway ist aus."_s);
    // The off page carries no script element at all.
    QVERIFY(!html.contains(u"<script"));
}

QTEST_GUILESS_MAIN(DesktopPageTest)
#include "tst_desktop_page.moc"
