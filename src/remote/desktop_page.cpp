/*
 * Builds the web desktop page as a single HTML document, plus a small fallback page for when the
 * gateway is off. desktopPageLanguage picks German or English from the query or the
 * Accept-Language header. desktopPage then takes that language's texts, derives the first status
 * line from a port probe, and fills HTML templates with escaped texts. It appends the style, the
 * client bundle and the page script as inline blocks. Last, it builds a Content-Security-Policy
 * whose script and style sources are SHA-256 hashes of exactly those blocks. In the browser, the
 * page script reaches the bridge only through POST /rdp/arm and a WebSocket at /desktop/ws.
 */
#include "remote/desktop_page.h"

#include "core/l10n/app_locale.h"
#include "remote/desktop_client_bundle.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorrel::remote {
namespace {

// One language's texts. Each view points at a constexpr string literal, so it stays valid for the
// program's life. Six of them reach the script through scriptTexts; the rest are filled into the
// HTML templates.
struct PageTexts
{
    QStringView lead;
    QStringView connect;
    // The first status line when the gateway port listens but the VNC port does not yet.
    QStringView gettingReady;
    // The no-service text around the port.
    QStringView noServiceBefore;
    QStringView noServiceAfter;
    QStringView connection;
    QStringView collapse;
    QStringView address;
    QStringView type;
    QStringView resolution;
    QStringView status;
    QStringView connected;
    QStringView disconnect;
    QStringView disconnected;
    QStringView connecting;
    QStringView preparing;
    QStringView notReady;
    QStringView startFailed;
};

constexpr PageTexts germanTexts{
    .lead = u"Damit du diesen Workspace im Browser öffnen kannst.",
    .connect = u"Öffnen",
    .gettingReady = u"Der Desktop wird vorbereitet.",
    .noServiceBefore = u"Auf Port ",
    .noServiceAfter = u" läuft kein Desktop-Dienst.",
    .connection = u"Verbindung",
    .collapse = u"Zuklappen",
    .address = u"Adresse",
    .type = u"Art",
    .resolution = u"Auflösung",
    .status = u"Status",
    .connected = u"Verbunden",
    .disconnect = u"Trennen",
    .disconnected = u"Desktop getrennt.",
    .connecting = u"Desktop wird verbunden…",
    .preparing = u"Desktop wird vorbereitet…",
    .notReady = u"Desktop-Dienst ist noch nicht bereit.",
    .startFailed = u"Desktop konnte nicht gestartet werden.",
};

constexpr PageTexts englishTexts{
    .lead = u"Open this workspace in the browser.",
    .connect = u"Open",
    .gettingReady = u"The desktop is getting ready.",
    .noServiceBefore = u"No desktop service is listening on port ",
    .noServiceAfter = u".",
    .connection = u"Connection",
    .collapse = u"Collapse",
    .address = u"Address",
    .type = u"Type",
    .resolution = u"Resolution",
    .status = u"Status",
    .connected = u"Connected",
    .disconnect = u"Disconnect",
    .disconnected = u"Desktop disconnected.",
    .connecting = u"Connecting to the desktop…",
    .preparing = u"Preparing the desktop…",
    .notReady = u"The desktop service is not ready yet.",
    .startFailed = u"The desktop could not be started.",
};

// These stay untranslated in both languages. The last two feed only desktopGatewayOffPage.
constexpr QStringView kBrandName = u"Trelvix";
constexpr QStringView kPageTitle = u"Web Desktop";
constexpr QStringView kGatewayOffTitle = u"Trelvix Desktop";
constexpr QStringView kGatewayOffText = u"RDP-Gateway ist aus.";

// The mark of the brand lockup (its square), drawn for a dark background. Each copy on the page
// needs a gradient id of its own.
QString brandMark(QStringView gradientId, int size)
{
    // The first arg replaces every %1: the gradient's id and the rect's url(#%1) reference. The
    // second replaces every %2: width and height. The viewBox stays 48, so size only scales the
    // drawing; size 20 draws the mark at 20 by 20 pixels.
    return QStringLiteral(
               R"svg(<svg class="mark" xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48" width="%2" height="%2" aria-hidden="true" focusable="false">)svg"
               R"svg(<defs><linearGradient id="%1" x1="0" y1="0" x2="48" y2="48" gradientUnits="userSpaceOnUse">)svg"
               R"svg(<stop offset="0" stop-color="#60A5FA"/><stop offset="1" stop-color="#34D399"/></linearGradient></defs>)svg"
               R"svg(<rect x="0" y="0" width="48" height="48" rx="12" ry="12" fill="url(#%1)"/>)svg"
               R"svg(<path d="M14 16 H34 M24 16 V29 Q24 35 30.5 35" fill="none" stroke="#15181D" stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/>)svg"
               R"svg(</svg>)svg")
        .arg(gradientId)
        .arg(size);
}

// The dark palette of the program, background 15181D as the remote screen's.
constexpr char kStyle[] = R"css(
:root { color-scheme: dark; }
* { box-sizing: border-box; }
[hidden] { display: none !important; }
html, body { margin: 0; height: 100%; }
body {
  background: #15181D; color: #F2F1ED;
  font: 15px/1.5 system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
  display: flex; align-items: center; justify-content: center;
}
button {
  font: inherit; color: inherit; cursor: pointer; border-radius: 8px;
  border: 1px solid #3D4450; background: #232830; padding: 8px 16px;
}
button:hover { background: #2A3038; }
button:focus-visible { outline: 2px solid #60A5FA; outline-offset: 2px; }
button:disabled { cursor: default; opacity: 0.6; }
#intro {
  width: min(440px, calc(100vw - 32px)); padding: 32px; border-radius: 16px;
  background: #1C2026; border: 1px solid #2E343C;
}
.brand { display: flex; align-items: center; gap: 10px; font-weight: 600; font-size: 18px; }
#rdp-title { margin: 24px 0 8px; font-size: 26px; line-height: 1.2; }
.lead { margin: 0 0 16px; color: #C4C1B8; }
#rdp-status { margin: 0 0 16px; color: #C4C1B8; }
#rdp-connect { background: #60A5FA; border-color: #60A5FA; color: #15181D; font-weight: 600; }
#rdp-connect:hover { background: #93C5FD; }
#stage { position: fixed; inset: 0; background: #15181D; }
#screen { position: absolute; inset: 0; background: #15181D; }
#dock {
  position: absolute; top: 12px; right: 12px; display: flex; flex-direction: column;
  align-items: flex-end; gap: 8px;
}
.dock-buttons { display: flex; gap: 8px; }
#dock-toggle { display: flex; align-items: center; gap: 6px; padding: 6px 10px; }
.caret { display: inline-block; transition: transform 120ms; }
#dock.open .caret { transform: rotate(180deg); }
#dock-panel {
  min-width: 260px; padding: 16px; border-radius: 12px;
  background: #1C2026; border: 1px solid #2E343C;
}
#dock-panel h2 { margin: 0 0 12px; font-size: 16px; }
#dock-panel dl {
  display: grid; grid-template-columns: auto 1fr; gap: 6px 16px; margin: 0 0 16px;
}
#dock-panel dt { color: #8E8A82; }
#dock-panel dd { margin: 0; }
#disconnect { border-color: #F87171; color: #F87171; }
)css";

// The page's own behaviour; TEXTS is replaced by the page's texts as a JSON object.
constexpr char kScript[] = R"js(
"use strict";
(function () {
  const texts = TEXTS;
  const byId = (id) => document.getElementById(id);
  const intro = byId("intro");
  const stage = byId("stage");
  const screen = byId("screen");
  const dock = byId("dock");
  const toggle = byId("dock-toggle");
  const collapse = byId("dock-collapse");
  const panel = byId("dock-panel");
  const status = byId("rdp-status");
  const connectButton = byId("rdp-connect");
  const sizeEntry = byId("detail-size");
  const statusEntry = byId("detail-status");
  let client = null;
  let sizeWatch = null;

  function showStatus(text) {
    status.textContent = text;
    status.hidden = text === "";
  }

  function setDockOpen(open) {
    dock.classList.toggle("open", open);
    panel.hidden = !open;
    collapse.hidden = !open;
    toggle.setAttribute("aria-expanded", open ? "true" : "false");
  }

  function backToIntro(text) {
    if (sizeWatch !== null) {
      sizeWatch.disconnect();
      sizeWatch = null;
    }
    stage.hidden = true;
    setDockOpen(false);
    intro.hidden = false;
    showStatus(text);
    connectButton.disabled = false;
  }

  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

  // One arm request, given up after ten seconds.
  async function armOnce() {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), 10000);
    try {
      const response = await fetch("/rdp/arm", { method: "POST", cache: "no-store", signal: abort.signal });
      if (!response.ok)
        throw new Error("HTTP " + response.status);
      return await response.json();
    } finally {
      clearTimeout(timer);
    }
  }

  async function arm() {
    let answer = null;
    for (let attempt = 0; attempt < 20; ++attempt) {
      answer = await armOnce();
      if (answer.vnc === true)
        return answer;
      showStatus(texts.preparing);
      await pause(2000);
    }
    return answer;
  }

  // The client reports no size of its own; its canvas takes the remote screen's size.
  function watchSize(canvas) {
    const show = () => {
      if (canvas.width > 0 && canvas.height > 0)
        sizeEntry.textContent = canvas.width + " \u00d7 " + canvas.height;
    };
    sizeWatch = new MutationObserver(show);
    sizeWatch.observe(canvas, { attributes: true, attributeFilter: ["width", "height"] });
  }

  async function connect() {
    connectButton.disabled = true;
    showStatus(texts.connecting);
    try {
      const answer = await arm();
      if (answer.vnc !== true) {
        showStatus(typeof answer.message === "string" && answer.message !== "" ? answer.message : texts.notReady);
        connectButton.disabled = false;
        return;
      }
      const Client = globalThis.DesktopVncClient;
      sizeEntry.textContent = "\u2014";
      statusEntry.textContent = texts.connected;
      intro.hidden = true;
      stage.hidden = false;
      await nextFrame();
      const scheme = location.protocol === "https:" ? "wss:" : "ws:";
      const created = new Client(screen, scheme + "//" + location.host + "/desktop/ws");
      created.scaleViewport = true;
      created.resizeSession = false;
      created.background = "#15181D";
      created.qualityLevel = 0;
      created.compressionLevel = 9;
      created.addEventListener("connect", () => {
        if (client !== created)
          return;
        showStatus(texts.connected);
        statusEntry.textContent = texts.connected;
      });
      created.addEventListener("disconnect", () => {
        if (client !== created)
          return;
        client = null;
        backToIntro(texts.disconnected);
      });
      client = created;
      const canvas = screen.querySelector("canvas");
      if (canvas !== null)
        watchSize(canvas);
    } catch (error) {
      const message = error && error.message ? ": " + error.message : "";
      client = null;
      backToIntro(texts.startFailed + message);
    }
  }

  function disconnect() {
    const current = client;
    client = null;
    if (current !== null) {
      try {
        current.disconnect();
      } catch (error) {
        // Leaving anyway; a client that cannot close has nothing left to show.
      }
    }
    backToIntro(texts.disconnected);
  }

  byId("detail-host").textContent = location.host;
  toggle.addEventListener("click", () => setDockOpen(panel.hidden));
  collapse.addEventListener("click", () => setDockOpen(false));
  connectButton.addEventListener("click", connect);
  byId("disconnect").addEventListener("click", disconnect);
})();
)js";

// Applied to every text before it enters a template. toHtmlEscaped also escapes double quotes, so
// the same result can go into attribute values such as the dock toggle's title.
QString escaped(QStringView text)
{
    return text.toString().toHtmlEscaped();
}

// The texts the script shows, as a JSON object that cannot end the script element.
QByteArray scriptTexts(const PageTexts &texts)
{
    // Only the texts the script sets at run time. The script reads them as texts.connected,
    // texts.notReady and so on, so these keys must match those names.
    const QJsonObject object{
        {QStringLiteral("connected"), texts.connected.toString()},
        {QStringLiteral("disconnected"), texts.disconnected.toString()},
        {QStringLiteral("connecting"), texts.connecting.toString()},
        {QStringLiteral("preparing"), texts.preparing.toString()},
        {QStringLiteral("notReady"), texts.notReady.toString()},
        {QStringLiteral("startFailed"), texts.startFailed.toString()},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact).replace("<", "\\u003c");
}

// A CSP hash source: the base64 SHA-256 of the exact bytes, in single quotes. The browser runs or
// applies an inline block only if its content hashes to a listed source, so callers must hash
// exactly the bytes placed between the tags.
QByteArray sha256Source(QByteArrayView text)
{
    return "'sha256-" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64() + "'";
}

// The client is the same for every page: hash it once.
const QByteArray &bundleSource()
{
    // A function-local static, computed on the first page and reused afterwards. The bundle's text
    // lives as long as the program, so the hash cannot go stale.
    static const QByteArray source = sha256Source(desktopClientBundle());
    return source;
}

// An empty result means the VNC port already listens, and the page then renders the status
// paragraph hidden. With only the gateway listening, the desktop is reported as getting ready.
// With neither, the port is spliced into the no-service text: port 3389 in English gives "No
// desktop service is listening on port 3389."
QString initialStatus(const PageTexts &texts, const DesktopPageProbe &probe)
{
    if (probe.vncListening)
        return {};
    if (probe.gatewayListening)
        return texts.gettingReady.toString();
    return texts.noServiceBefore.toString() + QString::number(probe.gatewayPort) +
           texts.noServiceAfter.toString();
}

} // namespace

// An explicit lang query wins. When overviewLanguageCode returns empty, the Accept-Language header
// decides instead.
DesktopPageLanguage desktopPageLanguage(QStringView langQuery, QStringView acceptLanguage)
{
    QString code = core::overviewLanguageCode(langQuery);
    if (code.isEmpty())
        code = core::resolveOverviewLanguageFromAcceptLanguage(acceptLanguage);
    // Only the code "de" selects German; every other resolved code, "en" included, gives English.
    return code == u"de" ? DesktopPageLanguage::German : DesktopPageLanguage::English;
}

DesktopPage desktopPage(DesktopPageLanguage language, const DesktopPageProbe &probe)
{
    const bool german = language == DesktopPageLanguage::German;
    const PageTexts &texts = german ? germanTexts : englishTexts;
    const QString status = initialStatus(texts, probe);
    // TEXTS occurs once in kScript, at "const texts = TEXTS;", so the JSON object becomes a
    // literal there. The policy hashes this replaced script, not kScript. In the browser, the
    // script's arm step posts to /rdp/arm up to 20 times, each try cut off after 10 seconds, with
    // 2 seconds between tries. It stops as soon as an answer has vnc true and otherwise keeps the
    // last answer.
    const QByteArray script = QByteArray(kScript).replace("TEXTS", scriptTexts(texts));
    const QByteArrayView bundle = desktopClientBundle();

    // The lang attribute follows the chosen language. The no-referrer meta keeps the page's
    // address out of the requests the page makes.
    const QString head =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<meta name=\"color-scheme\" content=\"dark\">\n"
                       "<meta name=\"referrer\" content=\"no-referrer\">\n<title>%2</title>\n")
            .arg(german ? QStringView(u"de") : QStringView(u"en"), kPageTitle);
    // %5 adds the hidden attribute when the status is empty, matching what the script's showStatus
    // does for an empty text. A multi-argument arg fills all placeholders in one pass, so a '%'
    // inside a text is not read as a later placeholder.
    const QString intro =
        QStringLiteral("<main id=\"intro\">\n"
                       "<div class=\"brand\">%1<span>%2</span></div>\n"
                       "<h1 id=\"rdp-title\">%3</h1>\n"
                       "<p class=\"lead\">%4</p>\n"
                       "<p id=\"rdp-status\" role=\"status\" aria-live=\"polite\"%5>%6</p>\n"
                       "<button id=\"rdp-connect\" type=\"button\">%7</button>\n"
                       "</main>\n")
            .arg(brandMark(u"mark-intro", 32), kBrandName, kPageTitle, escaped(texts.lead),
                 status.isEmpty() ? QStringLiteral(" hidden") : QString(), status.toHtmlEscaped(),
                 escaped(texts.connect));
    // The stage stays hidden until the script connects. %1 is the collapse label, %2 the
    // connection text used as the toggle's title and aria-label, and %3 the toggle's brand mark.
    // %4 is the brand name as the panel heading, %5 to %8 are the term labels, and %9 the initial
    // status value. The script fills detail-host from location.host. A MutationObserver on the
    // client's canvas replaces the dash in detail-size with width × height once both are positive.
    const QString stage =
        QStringLiteral(
            "<div id=\"stage\" hidden>\n"
            "<div id=\"screen\"></div>\n"
            "<div id=\"dock\">\n"
            "<div class=\"dock-buttons\">\n"
            "<button id=\"dock-collapse\" type=\"button\" hidden>%1</button>\n"
            "<button id=\"dock-toggle\" type=\"button\" title=\"%2\" aria-label=\"%2\" "
            "aria-expanded=\"false\" "
            "aria-controls=\"dock-panel\">%3<span class=\"caret\" aria-hidden=\"true\">▾</span>"
            "</button>\n"
            "</div>\n"
            "<section id=\"dock-panel\" aria-labelledby=\"dock-heading\" hidden>\n"
            "<h2 id=\"dock-heading\">%4</h2>\n<dl>\n"
            "<dt>%5</dt><dd id=\"detail-host\"></dd>\n"
            "<dt>%6</dt><dd>Browser</dd>\n"
            "<dt>%7</dt><dd id=\"detail-size\">—</dd>\n"
            "<dt>%8</dt><dd id=\"detail-status\">%9</dd>\n"
            "</dl>\n")
            .arg(escaped(texts.collapse), escaped(texts.connection), brandMark(u"mark-dock", 20),
                 kBrandName, escaped(texts.address), escaped(texts.type), escaped(texts.resolution),
                 escaped(texts.status), escaped(texts.connected)) +
        QStringLiteral("<button id=\"disconnect\" type=\"button\">%1</button>\n"
                       "</section>\n</div>\n</div>\n")
            .arg(escaped(texts.disconnect));

    DesktopPage page;
    // The bundle dominates the size. The extra 32 KiB covers the markup, style and page script
    // appended below.
    page.html.reserve(bundle.size() + 32 * 1024);
    // The client bundle comes before the page script and defines globalThis.DesktopVncClient,
    // which the page script reads only inside connect(). Each inline block is appended byte for
    // byte, because the policy's hashes are computed over these same bytes.
    page.html.append(head.toUtf8())
        .append("<style>")
        .append(kStyle)
        .append("</style>\n</head>\n<body>\n")
        .append(intro.toUtf8())
        .append(stage.toUtf8())
        .append("<script>")
        .append(bundle)
        .append("</script>\n<script>")
        .append(script)
        .append("</script>\n</body>\n</html>\n");
    // Nothing but the two scripts and the style above; the client talks to the bridge only.
    page.contentSecurityPolicy = "default-src 'none'; script-src " + bundleSource() + " " +
                                 sha256Source(script) + "; style-src " + sha256Source(kStyle) +
                                 "; img-src data:; connect-src 'self'; base-uri 'none'; "
                                 "form-action 'none'; frame-ancestors 'none'";
    return page;
}

// A fixed German page with no style or script, the same for every request. It reuses the full
// page's rdp-title and rdp-status ids. %1 fills both the title and the heading.
QByteArray desktopGatewayOffPage()
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
                          "<title>%1</title>\n</head>\n<body>\n<h1 id=\"rdp-title\">%1</h1>\n"
                          "<p id=\"rdp-status\">%2</p>\n</body>\n</html>\n")
        .arg(kGatewayOffTitle, kGatewayOffText)
        .toUtf8();
}

} // namespace quorrel::remote
