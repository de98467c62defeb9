// The host executable's resources, read under wine by a probe that loads it as a data file: the
// version record with the build's product version, icon group 101 in seven 32-bit sizes, and the
// manifest's execution level, DPI awareness and Windows 10 compatibility.
#include "support/wine_session.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

using quorrel::test::WineSession;
using namespace std::chrono_literals;

// Runs resource_probe.exe once in initTestCase and keeps its trimmed output lines in m_probe.
// Every other slot only filters those lines by prefix, so wine runs only once per test case.
class Win32ResourcesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void versionStrings_data();
    void versionStrings();
    void versionNumbers();
    void iconGroup();
    void manifest_data();
    void manifest();

private:
    QString productVersion() const;
    QStringList probeLines(const QString &prefix) const;

    std::unique_ptr<WineSession> m_session;
    QStringList m_probe;
};

void Win32ResourcesTest::initTestCase()
{
    // The session is created here rather than at construction, and a skip reason skips every slot.
    m_session = std::make_unique<WineSession>();
    if (!m_session->skipReason().isEmpty())
        QSKIP(qPrintable(m_session->skipReason()));
    // The host executable's path is handed to the probe in Windows form, because the probe reads
    // it inside wine.
    const QString host = m_session->treeFile(QStringLiteral("bin/trelvix_quorrel.exe"));
    const WineSession::Result result =
        m_session->run(m_session->treeFile(QStringLiteral("bin/resource_probe.exe")),
                       {WineSession::windowsPath(host)}, {}, 60s);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // Skipping empty parts and trimming each line removes blank lines and any trailing carriage
    // returns before prefixes are matched.
    m_probe = QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &line : m_probe)
        line = line.trimmed();
    // versionStrings and versionNumbers both compare against this setting, so an unreadable cache
    // fails here first.
    QVERIFY(!productVersion().isEmpty());
}

// The setting the Windows tree was configured with ("0.26.0+208" in the test build).
QString Win32ResourcesTest::productVersion() const
{
    QFile cache(m_session->treeFile(QStringLiteral("CMakeCache.txt")));
    if (!cache.open(QIODevice::ReadOnly))
        return {};
    // MultilineOption lets ^ and $ anchor at each cache line, and [A-Z]+ accepts any entry type.
    // With no match, captured(1) is empty, and so is the result.
    static const QRegularExpression entry(
        QStringLiteral("^QUORREL_PRODUCT_VERSION:[A-Z]+=(.*)$"), QRegularExpression::MultilineOption);
    return entry.match(QString::fromUtf8(cache.readAll())).captured(1).trimmed();
}

// Returns what follows the prefix. For example, "string ProductName Trelvix Quorrel" with prefix
// "string ProductName " gives "Trelvix Quorrel".
QStringList Win32ResourcesTest::probeLines(const QString &prefix) const
{
    QStringList lines;
    for (const QString &line : m_probe) {
        if (line.startsWith(prefix))
            lines << line.mid(prefix.size());
    }
    return lines;
}

void Win32ResourcesTest::versionStrings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value"); // empty: the product version setting
    QTest::newRow("product name") << "ProductName" << "Trelvix Quorrel";
    QTest::newRow("file description") << "FileDescription" << "Trelvix Quorrel";
    QTest::newRow("internal name") << "InternalName" << "trelvix-quorrel";
    QTest::newRow("file name") << "OriginalFilename" << "trelvix_quorrel.exe";
    QTest::newRow("company") << "CompanyName" << "Trelvix";
    QTest::newRow("file version") << "FileVersion" << QString();
    QTest::newRow("product version") << "ProductVersion" << QString();
}

void Win32ResourcesTest::versionStrings()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    const QString expected = value.isEmpty() ? productVersion() : value;
    // Exactly one line per name is allowed, so a duplicate entry fails just as a wrong value does.
    QCOMPARE(probeLines(QStringLiteral("string ") + name + QLatin1Char(' ')),
             QStringList{expected});
    // The legal notice is free text, but there is one.
    QCOMPARE(probeLines(QStringLiteral("string LegalCopyright ")).size(), 1);
    QVERIFY(!probeLines(QStringLiteral("string LegalCopyright ")).first().isEmpty());
}

void Win32ResourcesTest::versionNumbers()
{
    // "a.b.c+n" as numbers: a, b, c and the build number last.
    static const QRegularExpression parts(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)\\+(\\d+)$"));
    const QRegularExpressionMatch match = parts.match(productVersion());
    QVERIFY2(match.hasMatch(), qPrintable(productVersion()));
    const QString numbers = QStringList{match.captured(1), match.captured(2), match.captured(3),
                                        match.captured(4)}
                                .join(QLatin1Char('.'));
    QCOMPARE(probeLines(QStringLiteral("file-version ")), QStringList{numbers});
    QCOMPARE(probeLines(QStringLiteral("product-version ")), QStringList{numbers});
    QCOMPARE(probeLines(QStringLiteral("file-type ")), QStringList{QStringLiteral("1")}); // VFT_APP
    QCOMPARE(probeLines(QStringLiteral("translation ")), QStringList{QStringLiteral("0409 04b0")});
}

void Win32ResourcesTest::iconGroup()
{
    QStringList sizes;
    for (const QString &line : probeLines(QStringLiteral("icon "))) {
        // "<pixels> bits <n> image <kind> <w>x<h> depth <n>"
        const QStringList fields = line.split(QLatin1Char(' '));
        QCOMPARE(fields.size(), 8);
        const QString pixels = fields.at(0);
        QCOMPARE(fields.at(2), QStringLiteral("32"));
        QCOMPARE(fields.at(5), pixels + QLatin1Char('x') + pixels);
        QCOMPARE(fields.at(7), QStringLiteral("32"));
        sizes << pixels;
    }
    // Exactly seven images are expected, listed from largest to smallest in the probe's output
    // order.
    QCOMPARE(sizes, (QStringList{"256", "128", "64", "48", "32", "24", "16"}));
}

void Win32ResourcesTest::manifest_data()
{
    QTest::addColumn<QString>("namespaceUri");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("attribute"); // empty: the element's text
    QTest::addColumn<QString>("value");
    QTest::newRow("execution level")
        << "urn:schemas-microsoft-com:asm.v3" << "requestedExecutionLevel" << "level" << "asInvoker";
    QTest::newRow("no UI access")
        << "urn:schemas-microsoft-com:asm.v3" << "requestedExecutionLevel" << "uiAccess" << "false";
    QTest::newRow("DPI awareness")
        << "http://schemas.microsoft.com/SMI/2016/WindowsSettings" << "dpiAwareness" << QString()
        << "PerMonitorV2";
    QTest::newRow("Windows 10")
        << "urn:schemas-microsoft-com:compatibility.v1" << "supportedOS" << "Id"
        << "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}";
}

void Win32ResourcesTest::manifest()
{
    QFETCH(QString, namespaceUri);
    QFETCH(QString, element);
    QFETCH(QString, attribute);
    QFETCH(QString, value);
    const QStringList manifests = probeLines(QStringLiteral("manifest "));
    // The manifest must arrive as a single probe line, so its XML has to be on one line of output.
    QCOMPARE(manifests.size(), 1);
    QXmlStreamReader reader(manifests.first());
    QStringList found;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Both namespace and local name must match, so an element of the same name in another
        // namespace is not counted.
        if (reader.namespaceUri() != namespaceUri || reader.name() != element)
            continue;
        // For an empty attribute column the element's text is read, which also moves the reader
        // past that element's end.
        found << (attribute.isEmpty() ? reader.readElementText().trimmed()
                                      : reader.attributes().value(attribute).toString());
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    // Exactly one matching element is allowed, so a repeated setting fails.
    QCOMPARE(found, QStringList{value});
}

QTEST_GUILESS_MAIN(Win32ResourcesTest)
#include "tst_win32_resources.moc"
