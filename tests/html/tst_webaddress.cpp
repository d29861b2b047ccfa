#include "platform/web/WebAddress.h"

#include <QRandomGenerator>
#include <QTest>

using namespace diarytrawl::web;
using namespace Qt::StringLiterals;

namespace {

const QString Base = u"http://example.com/dir/page.html?q#f"_s;

// What no href we hand over may hold: it could end the attribute the report writes it into.
bool reportSafe(const QString &href)
{
    for (const QChar c : href) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7F || u == u'"' || u == u'<' || u == u'>')
            return false;
    }
    return true;
}

} // namespace

class TestWebAddress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resolve_data();
    void resolve();
    void failures_data();
    void failures();
    void legacyQuery_data();
    void legacyQuery();
    void documentBase_data();
    void documentBase();
    void parts();
    void hostileHrefsStaySafe_data();
    void hostileHrefsStaySafe();
    void randomHrefsStaySafe();
    void utf8AgreesWithText();
};

void TestWebAddress::resolve_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");

    QTest::newRow("relative file") << u"a.html"_s << Base << u"http://example.com/dir/a.html"_s;
    QTest::newRow("parent") << u"../up.html"_s << Base << u"http://example.com/up.html"_s;
    QTest::newRow("above the root") << u"../../../x"_s << Base << u"http://example.com/x"_s;
    QTest::newRow("absolute path") << u"/abs"_s << Base << u"http://example.com/abs"_s;
    QTest::newRow("scheme-relative") << u"//Other.ORG/p"_s << Base << u"http://other.org/p"_s;
    QTest::newRow("query only") << u"?x=1"_s << Base << u"http://example.com/dir/page.html?x=1"_s;
    QTest::newRow("fragment only") << u"#frag"_s << Base << u"http://example.com/dir/page.html?q#frag"_s;
    QTest::newRow("empty is the base without fragment")
        << QString() << Base << u"http://example.com/dir/page.html?q"_s;
    QTest::newRow("trimmed, tabs and newlines removed")
        << u" \t\x01http://EXAMPLE.org:80/A/./b/../c\n\x1f "_s << Base << u"http://example.org/A/c"_s;
    QTest::newRow("newline inside") << u"http://exa\nmple.com/a\tb"_s << Base << u"http://example.com/ab"_s;
    QTest::newRow("scheme and host case, default port")
        << u"HTTPS://Example.COM:443"_s << Base << u"https://example.com/"_s;
    QTest::newRow("other port kept") << u"http://example.com:8080"_s << Base << u"http://example.com:8080/"_s;
    QTest::newRow("backslashes") << u"http:\\\\example.com\\a\\b"_s << Base << u"http://example.com/a/b"_s;
    QTest::newRow("relative backslash") << u"\\x\\y"_s << Base << u"http://example.com/x/y"_s;
    QTest::newRow("same scheme without slashes")
        << u"http:other.html"_s << Base << u"http://example.com/dir/other.html"_s;
    QTest::newRow("encoded dots") << u"http://example.com/a/%2e%2E/b/%2e"_s << Base
                                  << u"http://example.com/b/"_s;
    QTest::newRow("trailing dot segment")
        << u"http://example.com/a/./b/."_s << Base << u"http://example.com/a/b/"_s;
    QTest::newRow("idn") << u"http://Пример.рф/путь?q=да#я"_s << Base
                         << u"http://xn--e1afmkfd.xn--p1ai/%D0%BF%D1%83%D1%82%D1%8C?q=%D0%B4%D0%B0#%D1%8F"_s;
    QTest::newRow("percent-encoded host") << u"http://%65xample.com/"_s << Base << u"http://example.com/"_s;
    QTest::newRow("path set") << u"http://example.com/a b\"<>`{}|^'"_s << Base
                              << u"http://example.com/a%20b%22%3C%3E%60%7B%7D|^'"_s;
    QTest::newRow("special query set")
        << u"http://example.com/?a b\"'<>`{}"_s << Base << u"http://example.com/?a%20b%22%27%3C%3E`{}"_s;
    QTest::newRow("fragment set") << u"http://example.com/#a b\"<>`{}'#"_s << Base
                                  << u"http://example.com/#a%20b%22%3C%3E%60{}'#"_s;
    QTest::newRow("existing escapes kept")
        << u"http://example.com/%41%zz?%41#%41"_s << Base << u"http://example.com/%41%zz?%41#%41"_s;
    QTest::newRow("controls in the path")
        << u"http://example.com/a\u007Fb\u0080"_s << Base << u"http://example.com/a%7Fb%C2%80"_s;
    QTest::newRow("userinfo") << u"http://us er:pa:ss@example.com/"_s << Base
                              << u"http://us%20er:pa%3Ass@example.com/"_s;
    QTest::newRow("ipv4 hex") << u"http://0x7f.1/"_s << Base << u"http://127.0.0.1/"_s;
    QTest::newRow("ipv4 number") << u"http://2130706433/"_s << Base << u"http://127.0.0.1/"_s;
    QTest::newRow("ipv4 octal") << u"http://0300.0250.0.01/"_s << Base << u"http://192.168.0.1/"_s;
    QTest::newRow("ipv6 compressed") << u"http://[0:0:0:0:0:0:0:1]/"_s << Base << u"http://[::1]/"_s;
    QTest::newRow("ipv6 longest run")
        << u"http://[2001:DB8:0:0:1:0:0:1]/"_s << Base << u"http://[2001:db8::1:0:0:1]/"_s;
    QTest::newRow("ipv6 with ipv4") << u"http://[::ffff:192.168.0.1]:81/"_s << Base
                                    << u"http://[::ffff:c0a8:1]:81/"_s;
    QTest::newRow("javascript stays opaque") << u"JavaScript:void(0)"_s << Base << u"javascript:void(0)"_s;
    QTest::newRow("mailto") << u"mailto:Some.One@Example.com?subject=Hi there"_s << Base
                            << u"mailto:Some.One@Example.com?subject=Hi%20there"_s;
    QTest::newRow("other scheme with host") << u"foo://Host/a/../b?c d"_s << Base << u"foo://Host/b?c%20d"_s;
    QTest::newRow("ws default port") << u"ws://example.com:80/"_s << Base << u"ws://example.com/"_s;
    QTest::newRow("file") << u"file:///C:/x/../y"_s << Base << u"file:///C:/y"_s;
    QTest::newRow("file localhost") << u"file://localhost/etc"_s << Base << u"file:///etc"_s;
    QTest::newRow("fragment against an opaque base") << u"#top"_s << u"mailto:x@y"_s << u"mailto:x@y#top"_s;
    QTest::newRow("relative against a non-special base") << u"b"_s << u"foo://h/a/c"_s << u"foo://h/a/b"_s;
    QTest::newRow("absolute with a broken base")
        << u"http://example.com/x"_s << u"not an address"_s << u"http://example.com/x"_s;
}

void TestWebAddress::resolve()
{
    QFETCH(QString, href);
    QFETCH(QString, base);
    QFETCH(QString, expected);
    QCOMPARE(resolveHref(href, base), expected);
}

void TestWebAddress::failures_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");

    // A failed href reads as the attribute value, with what cannot go into an attribute escaped.
    QTest::newRow("no host") << u"http://"_s << Base << u"http://"_s;
    QTest::newRow("space in host") << u"http://a b/"_s << Base << u"http://a%20b/"_s;
    QTest::newRow("markup in host") << u"http://ex<ample>.com/ x"_s << Base
                                    << u"http://ex%3Cample%3E.com/%20x"_s;
    QTest::newRow("quote in host") << u"http://a\"onmouseover=\"x/"_s << Base
                                   << u"http://a%22onmouseover=%22x/"_s;
    QTest::newRow("quote in other host") << u"foo://a\"b/"_s << Base << u"foo://a%22b/"_s;
    QTest::newRow("bad port") << u"http://example.com:99999/"_s << Base << u"http://example.com:99999/"_s;
    QTest::newRow("unclosed ipv6") << u"http://[::1/"_s << Base << u"http://[::1/"_s;
    QTest::newRow("ipv4 out of range") << u"http://1.2.3.256/"_s << Base << u"http://1.2.3.256/"_s;
    QTest::newRow("relative without base") << u"x y"_s << u"not an address"_s << u"x%20y"_s;
    QTest::newRow("relative against an opaque base") << u"x"_s << u"javascript:void(0)"_s << u"x"_s;
    QTest::newRow("non-ascii and controls") << u"http://[ж]/\x01`"_s << Base << u"http://[%D0%B6]/%01%60"_s;
}

void TestWebAddress::failures()
{
    QFETCH(QString, href);
    QFETCH(QString, base);
    QFETCH(QString, expected);
    QCOMPARE(resolveHref(href, base), expected);
}

void TestWebAddress::legacyQuery_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("expected");

    // Browsers write the query of an http(s) address in the page's charset, the rest in UTF-8.
    QTest::newRow("windows-1251 query") << u"/тест?q=тест#тест"_s << "windows-1251"_ba
                                        << u"http://example.com/%D1%82%D0%B5%D1%81%D1%82?q=%F2%E5%F1%F2"
                                           u"#%D1%82%D0%B5%D1%81%D1%82"_s;
    QTest::newRow("utf-8 query") << u"?q=тест"_s << "UTF-8"_ba
                                 << u"http://example.com/dir/page.html?q=%D1%82%D0%B5%D1%81%D1%82"_s;
    QTest::newRow("missing from windows-1251")
        << u"?q=中"_s << "windows-1251"_ba << u"http://example.com/dir/page.html?q=%26%2320013%3B"_s;
    QTest::newRow("windows-1251 quote set")
        << u"?a=' ё"_s << "windows-1251"_ba << u"http://example.com/dir/page.html?a=%27%20%B8"_s;
    QTest::newRow("koi8-r query") << u"?q=ж"_s << "KOI8-R"_ba << u"http://example.com/dir/page.html?q=%D6"_s;
    QTest::newRow("utf-16 page writes utf-8")
        << u"?q=ж"_s << "UTF-16LE"_ba << u"http://example.com/dir/page.html?q=%D0%B6"_s;
    QTest::newRow("ws is always utf-8")
        << u"ws://example.com/?ж"_s << "windows-1251"_ba << u"ws://example.com/?%D0%B6"_s;
    QTest::newRow("other schemes are utf-8") << u"foo:x?ж"_s << "windows-1251"_ba << u"foo:x?%D0%B6"_s;
}

void TestWebAddress::legacyQuery()
{
    QFETCH(QString, href);
    QFETCH(QByteArray, encoding);
    QFETCH(QString, expected);
    QCOMPARE(resolveHref(href, Base, encoding), expected);
}

void TestWebAddress::documentBase_data()
{
    QTest::addColumn<QString>("baseHref");
    QTest::addColumn<QString>("expected");

    QTest::newRow("absolute") << u"http://other.org/x/"_s << u"http://other.org/x/y"_s;
    QTest::newRow("relative to the document") << u"/sub/"_s << u"http://example.com/sub/y"_s;
    QTest::newRow("javascript is no base") << u"javascript:void(0)"_s << u"http://example.com/dir/y"_s;
    QTest::newRow("data is no base") << u"data:text/html,x"_s << u"http://example.com/dir/y"_s;
    QTest::newRow("unparsable is no base") << u"http://[x/"_s << u"http://example.com/dir/y"_s;
}

void TestWebAddress::documentBase()
{
    QFETCH(QString, baseHref);
    QFETCH(QString, expected);
    const HrefResolver resolver =
        HrefResolver::forDocument(u"http://example.com/dir/page.html"_s, baseHref, "UTF-8");
    QCOMPARE(resolver.resolve(u"y"), expected);
    QCOMPARE(resolver.resolveUtf8("y"), expected);
}

void TestWebAddress::parts()
{
    const std::optional<WebAddress> address =
        parseWebAddress(u"HTTP://user:pw@Example.com:8080/a/../b?c#d", nullptr);
    QVERIFY(address);
    QCOMPARE(address->scheme, u"http"_s);
    QCOMPARE(address->username, u"user"_s);
    QCOMPARE(address->password, u"pw"_s);
    QCOMPARE(address->host, u"example.com"_s);
    QCOMPARE(address->port, 8080);
    QCOMPARE(address->path, QStringList{u"b"_s});
    QCOMPARE(address->query, u"c"_s);
    QCOMPARE(address->fragment, u"d"_s);
    QCOMPARE(address->toString(), u"http://user:pw@example.com:8080/b?c#d"_s);

    const std::optional<WebAddress> relative = parseWebAddress(u"../x", &*address);
    QVERIFY(relative);
    QCOMPARE(relative->toString(), u"http://user:pw@example.com:8080/x"_s);
    QVERIFY(!parseWebAddress(u"relative", nullptr));
}

void TestWebAddress::hostileHrefsStaySafe_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("expected");

    // Browsers keep these characters in an opaque path; an attribute cannot.
    QTest::newRow("javascript with markup")
        << u"javascript:alert(\"<x>\")"_s << u"javascript:alert(%22%3Cx%3E%22)"_s;
    QTest::newRow("data with markup")
        << u"data:text/html,<script>x</script>"_s << u"data:text/html,%3Cscript%3Ex%3C/script%3E"_s;
    QTest::newRow("attribute breakout in path")
        << u"x\" onclick=\"y"_s << u"http://example.com/dir/x%22%20onclick=%22y"_s;
    QTest::newRow("attribute breakout in query")
        << u"?\"><script>"_s << u"http://example.com/dir/page.html?%22%3E%3Cscript%3E"_s;
    QTest::newRow("attribute breakout in fragment")
        << u"#\"><img src=x>"_s << u"http://example.com/dir/page.html?q#%22%3E%3Cimg%20src=x%3E"_s;
    QTest::newRow("mailto breakout") << u"mailto:a@b?x=\"><"_s << u"mailto:a@b?x=%22%3E%3C"_s;
    QTest::newRow("opaque path with spaces") << u"javascript:a b"_s << u"javascript:a%20b"_s;
}

void TestWebAddress::hostileHrefsStaySafe()
{
    QFETCH(QString, href);
    QFETCH(QString, expected);
    const QString resolved = resolveHref(href, Base);
    QCOMPARE(resolved, expected);
    QVERIFY(reportSafe(resolved));
}

void TestWebAddress::randomHrefsStaySafe()
{
    // Hrefs made of the characters that matter to the parser and to HTML, against bases of each
    // kind: whatever the parse gives, the result must be safe in an attribute.
    const QString alphabet = u"aZ09:/\\?#@[]%.-_~!$&'()*+,;= \"<>`{}|^\t\n\r\x01\x7f\u00a0жё\uFFFD"_s;
    const QStringList bases = {Base, u"foo://h/a/b"_s, u"javascript:x"_s, u"file:///C:/d/"_s, QString()};
    const QStringList prefixes = {QString(),  u"http://"_s,     u"https:"_s,   u"//"_s,     u"foo:"_s,
                                  u"file:"_s, u"javascript:"_s, u"http://["_s, u"mailto:"_s};
    QRandomGenerator random(20050301);
    for (int i = 0; i < 20000; ++i) {
        QString href = prefixes[random.bounded(int(prefixes.size()))];
        const int length = random.bounded(24);
        for (int k = 0; k < length; ++k)
            href += alphabet[random.bounded(int(alphabet.size()))];
        if (random.bounded(8) == 0)
            href += QChar(QChar::highSurrogate(0x1F600)); // unpaired
        const QString &base = bases[random.bounded(int(bases.size()))];
        const QString resolved = resolveHref(href, base, random.bounded(2) ? "windows-1251" : "UTF-8");
        if (!reportSafe(resolved))
            QFAIL(qPrintable(u"unsafe result %1 for href %2 against %3"_s.arg(resolved, href, base)));
    }
}

void TestWebAddress::utf8AgreesWithText()
{
    // Hrefs as the HTML parser hands them out take a shortcut when they look plain; it must give
    // what the parser gives, for addresses that are plain and for those that only nearly are.
    const HrefResolver resolver(Base, "windows-1251");
    const QStringList starts = {u"http://"_s, u"https://"_s, u"HTTP://"_s, u"http:/"_s, u"ftp://"_s};
    const QStringList hosts = {u"example.com"_s, u"Example.com"_s, u"user.livejournal.com"_s,
                               u"1.2.3.4"_s,     u"host.0x1f"_s,   u"xn--e1afmkfd.xn--p1ai"_s,
                               u"a..b"_s,        u"a-b.c_d"_s,     QString(),
                               u"h:80"_s,        u"u@h"_s,         u"h."_s,
                               u"h.123"_s};
    const QString tailAlphabet = u"az09/?#.%'`{}\\ \"<>&=;:@ж"_s;
    QRandomGenerator random(2005);
    for (int i = 0; i < 20000; ++i) {
        QString href = starts[random.bounded(int(starts.size()))] + hosts[random.bounded(int(hosts.size()))];
        const int length = random.bounded(16);
        for (int k = 0; k < length; ++k)
            href += tailAlphabet[random.bounded(int(tailAlphabet.size()))];
        const QByteArray utf8 = href.toUtf8();
        QCOMPARE(resolver.resolveUtf8(std::string_view(utf8.constData(), std::size_t(utf8.size()))),
                 resolver.resolve(href));
    }
}

QTEST_GUILESS_MAIN(TestWebAddress)
#include "tst_webaddress.moc"
