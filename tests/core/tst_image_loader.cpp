/*
 * Tests that the image loader reads pictures only from web addresses and from files under the
 * assets root, and refuses every other address without calling the HTTP client. It also checks
 * that replies from a local fixture server are decoded or rejected, and that results are shared
 * per address. initTestCase builds a temporary assets folder, puts a picture just outside it, and
 * points the loader at that folder with setAppAssetsRoot. Every test builds its loader on a
 * CountingHttpClient, whose send count shows whether any request reached the network. Each load is
 * driven to its result through runTask.
 */
#include "core/platform/http_client.h"
#include "core/ui/app_assets.h"
#include "core/ui/image_loader.h"

#include "support/coro_test.h"
#include "support/fixture_http_server.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrel::core;
using namespace quorrel::test;
using namespace Qt::StringLiterals;

namespace {

// Encodes a solid width×height image as PNG bytes in memory. Tests recognise a picture by its
// decoded size, so pngOf(6, 4) must come back as QSize(6, 4); the colour plays no part.
QByteArray pngOf(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// The real client, counting what reaches it: a refused address must never get this far, since
// Qt's network access reads file addresses too.
class CountingHttpClient final : public HttpClient
{
public:
    // Does the real work: send is forwarded to it after being counted, and stream is forwarded
    // uncounted.
    NetworkHttpClient real;
    int sends = 0;

    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        ++sends;
        // Forwards through the HttpClient interface, the same one the loader calls.
        HttpClient &client = real;
        co_return co_await client.send(std::move(request));
    }
    std::unique_ptr<HttpStream> stream(HttpRequest request, HttpStreamOptions options) override
    {
        return real.stream(std::move(request), options);
    }
};

} // namespace

class TestImageLoader : public QObject
{
    Q_OBJECT

private:
    // Owns the temporary tree; m_assets and m_outside both point inside it.
    QTemporaryDir m_folder;
    QString m_assets;
    QString m_outside;

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // An assets folder with one picture, and a picture beside the folder that no asset
        // name may reach.
        m_assets = m_folder.filePath(u"data/app_assets"_s);
        QVERIFY(QDir().mkpath(m_assets + u"/tech-icons"_s));
        // Both files hold the same valid 6×4 PNG. A refused read of secret.png therefore fails
        // because of the address rules, not because the file is missing or unreadable.
        for (const QString &file :
             {m_assets + u"/tech-icons/tool.png"_s, m_folder.filePath(u"data/secret.png"_s)}) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(pngOf(6, 4));
        }
        m_outside = m_folder.filePath(u"data/secret.png"_s);
        // Must run before any load, so that names starting with "assets/" resolve under m_assets.
        setAppAssetsRoot(m_assets);
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("loadable");
        // Scheme case is ignored for http. File addresses, UNC and drive paths, other schemes, a
        // missing host, escapes from the assets folder, the folder itself and the empty string are
        // all refused.
        QTest::newRow("https") << u"https://cdn.example.test/p/icon.png"_s << true;
        QTest::newRow("http, upper-case scheme") << u"HTTP://127.0.0.1:9/icon.png"_s << true;
        QTest::newRow("asset") << u"assets/tech-icons/tool.png"_s << true;
        QTest::newRow("file") << u"file:///etc/hostname"_s << false;
        QTest::newRow("file on a share") << u"file://host/share/x.png"_s << false;
        QTest::newRow("FILE upper-case") << u"FILE:///tmp/x.png"_s << false;
        QTest::newRow("UNC") << u"\\\\host\\share\\x.png"_s << false;
        QTest::newRow("UNC, forward slashes") << u"//host/share/x.png"_s << false;
        QTest::newRow("absolute path") << u"/tmp/x.png"_s << false;
        QTest::newRow("drive path") << u"C:\\Users\\x.png"_s << false;
        QTest::newRow("ftp") << u"ftp://host/x.png"_s << false;
        QTest::newRow("data") << u"data:image/png;base64,AAAA"_s << false;
        QTest::newRow("http without host") << u"http:///x.png"_s << false;
        QTest::newRow("asset going up") << u"assets/../secret.png"_s << false;
        QTest::newRow("asset going up inside") << u"assets/tech-icons/../../secret.png"_s << false;
        QTest::newRow("asset with absolute rest") << u"assets//etc/hostname"_s << false;
        QTest::newRow("asset with back slash") << u"assets/..\\secret.png"_s << false;
        QTest::newRow("asset with drive") << u"assets/C:/x.png"_s << false;
        QTest::newRow("asset folder itself") << u"assets/"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    // Only web addresses and names below the assets folder are read; everything else is
    // refused before the client is asked.
    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, loadable);
        // Checks the static predicate first. Loadable rows end there, so no request is made to
        // their hosts.
        QCOMPARE(ImageLoader::isLoadableAddress(address), loadable);
        if (loadable)
            return;
        CountingHttpClient http;
        ImageLoader loader(http);
        QCOMPARE(runTask(loader.load(address)).has_value(), false);
        // A send count of zero proves the refusal happens before the client is asked.
        QCOMPARE(http.sends, 0);
    }

    void assetsAreReadBelowTheFolderOnly()
    {
        CountingHttpClient http;
        ImageLoader loader(http);
        const std::optional<QImage> tool = runTask(loader.load(u"assets/tech-icons/tool.png"_s));
        QVERIFY(tool);
        QCOMPARE(tool->size(), QSize(6, 4));
        // A missing file inside the assets folder yields an empty optional.
        QVERIFY(!runTask(loader.load(u"assets/tech-icons/missing.png"_s)));
        // The picture beside the folder exists, by path and by file address; neither is read.
        QVERIFY(QFile::exists(m_outside));
        QVERIFY(!runTask(loader.load(u"assets/../secret.png"_s)));
        // Reaches the outside picture twice, once as a file URL and once as a bare absolute path.
        QVERIFY(!runTask(loader.load(QUrl::fromLocalFile(m_outside).toString())));
        QVERIFY(!runTask(loader.load(m_outside)));
        // Asset files are read directly; none of these loads went through the HTTP client.
        QCOMPARE(http.sends, 0);
    }

    void webPicturesAndFailures_data()
    {
        QTest::addColumn<FixtureReply>("reply");
        QTest::addColumn<bool>("shown");
        QTest::newRow("png") << FixtureReply::bytes(pngOf(12, 12)) << true;
        // The 404 and 500 rows still carry a valid PNG body, so the refusal rests on the status
        // alone.
        QTest::newRow("not found") << FixtureReply::bytes(pngOf(12, 12), 404) << false;
        QTest::newRow("server error") << FixtureReply::bytes(pngOf(12, 12), 500) << false;
        QTest::newRow("not a picture") << FixtureReply::text("<html>hello</html>") << false;
        QTest::newRow("over the size limit")
            << FixtureReply::filler(ImageLoader::maxImageBytes + 1, "image/png") << false;
        QTest::newRow("connection dropped") << FixtureReply::droppedAtOnce() << false;
    }

    void webPicturesAndFailures()
    {
        QFETCH(FixtureReply, reply);
        QFETCH(bool, shown);
        FixtureHttpServer media;
        media.route("GET", u"/icon.png"_s).reply(reply);
        CountingHttpClient http;
        ImageLoader loader(http);
        const std::optional<QImage> image =
            runTask(loader.load(media.url(u"/icon.png"_s).toString()));
        QCOMPARE(image.has_value(), shown);
        if (shown)
            QCOMPARE(image->size(), QSize(12, 12));
    }

    // Many views of one icon fetch it once; a picture or a refusal stands for the loader's life,
    // a dropped connection is tried again.
    void fetchesOncePerAddress()
    {
        FixtureHttpServer media;
        media.route("GET", u"/icon.png"_s).reply(FixtureReply::bytes(pngOf(5, 5)));
        media.route("GET", u"/gone.png"_s).reply(FixtureReply::bytes("", 404));
        media.route("GET", u"/flaky.png"_s).reply(FixtureReply::droppedAtOnce());
        CountingHttpClient http;
        ImageLoader loader(http);
        const QString icon = media.url(u"/icon.png"_s).toString();

        // Two loads of one address are started before either result is awaited, and a third runs
        // afterwards. The server must still log a single GET.
        QCoro::Task<std::optional<QImage>> first = loader.load(icon);
        QCoro::Task<std::optional<QImage>> second = loader.load(icon);
        QVERIFY(runTask(std::move(first)));
        QVERIFY(runTask(std::move(second)));
        QVERIFY(runTask(loader.load(icon)));
        QCOMPARE(media.requests("GET", u"/icon.png"_s).size(), 1);

        const QString gone = media.url(u"/gone.png"_s).toString();
        QVERIFY(!runTask(loader.load(gone)));
        // A 404 is remembered: the second load of the same address sends no request.
        QVERIFY(!runTask(loader.load(gone)));
        QCOMPARE(media.requests("GET", u"/gone.png"_s).size(), 1);

        const QString flaky = media.url(u"/flaky.png"_s).toString();
        QVERIFY(!runTask(loader.load(flaky)));
        // A dropped connection is not remembered. Once the route serves a 3×3 PNG, the same
        // address loads.
        media.route("GET", u"/flaky.png"_s).reply(FixtureReply::bytes(pngOf(3, 3)));
        QVERIFY(runTask(loader.load(flaky)));
    }
};

QTEST_GUILESS_MAIN(TestImageLoader)
#include "tst_image_loader.moc"
