// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/web/WebAddress.h"

#include <QRandomGenerator>
#include <QTest>

using namespace diarytrawl::web;
using namespace Qt::StringLiterals;

namespace {

const QString Base = u"http://example.com/dir/page.html?q#f"_s;

} // namespace

class TestWebAddress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resolve_data();
    void resolve();
    void legacyQuery_data();
    void legacyQuery();
    void utf8AgreesWithText();
};

void TestWebAddress::resolve_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");

    QTest::newRow("relative file") << u"a.html"_s << Base << u"http://example.com/dir/a.html"_s;
    QTest::newRow("above the root") << u"../../../x"_s << Base << u"http://example.com/x"_s;
    QTest::newRow("scheme-relative") << u"//Other.ORG/p"_s << Base << u"http://other.org/p"_s;
    QTest::newRow("query only") << u"?x=1"_s << Base << u"http://example.com/dir/page.html?x=1"_s;
    QTest::newRow("fragment only") << u"#frag"_s << Base << u"http://example.com/dir/page.html?q#frag"_s;
    QTest::newRow("empty is the base without fragment")
        << QString() << Base << u"http://example.com/dir/page.html?q"_s;
    QTest::newRow("trimmed, tabs and newlines removed, dot segments")
        << u" \t\x01http://EXAMPLE.org:80/A/./b/../c\n\x1f "_s << Base << u"http://example.org/A/c"_s;
    QTest::newRow("encoded dots") << u"http://example.com/a/%2e%2E/b/%2e"_s << Base
                                  << u"http://example.com/b/"_s;
    QTest::newRow("backslashes") << u"http:\\\\example.com\\a\\b"_s << Base << u"http://example.com/a/b"_s;
    QTest::newRow("same scheme without slashes")
        << u"http:other.html"_s << Base << u"http://example.com/dir/other.html"_s;
    QTest::newRow("idn") << u"http://Пример.рф/путь?q=да#я"_s << Base
                         << u"http://xn--e1afmkfd.xn--p1ai/%D0%BF%D1%83%D1%82%D1%8C?q=%D0%B4%D0%B0#%D1%8F"_s;
    QTest::newRow("path set") << u"http://example.com/a b\"<>`{}|^'\u007F"_s << Base
                              << u"http://example.com/a%20b%22%3C%3E%60%7B%7D|^'%7F"_s;
    QTest::newRow("special query set")
        << u"http://example.com/?a b\"'<>`{}"_s << Base << u"http://example.com/?a%20b%22%27%3C%3E`{}"_s;
    QTest::newRow("fragment set") << u"http://example.com/#a b\"<>`{}'#"_s << Base
                                  << u"http://example.com/#a%20b%22%3C%3E%60{}'#"_s;
    QTest::newRow("existing escapes kept")
        << u"http://example.com/%41%zz?%41#%41"_s << Base << u"http://example.com/%41%zz?%41#%41"_s;
    QTest::newRow("userinfo") << u"http://us er:pa:ss@example.com/"_s << Base
                              << u"http://us%20er:pa%3Ass@example.com/"_s;
    QTest::newRow("ipv4 hex") << u"http://0x7f.1/"_s << Base << u"http://127.0.0.1/"_s;
    QTest::newRow("ipv6 longest run")
        << u"http://[2001:DB8:0:0:1:0:0:1]/"_s << Base << u"http://[2001:db8::1:0:0:1]/"_s;
    QTest::newRow("other scheme with host") << u"foo://Host/a/../b?c d"_s << Base << u"foo://Host/b?c%20d"_s;
    QTest::newRow("file") << u"file://localhost/C:/x/../y"_s << Base << u"file:///C:/y"_s;
    QTest::newRow("fragment against an opaque base") << u"#top"_s << u"mailto:x@y"_s << u"mailto:x@y#top"_s;
    QTest::newRow("absolute with a broken base")
        << u"http://example.com/x"_s << u"not an address"_s << u"http://example.com/x"_s;

    // Browsers keep these characters in an opaque path; an attribute cannot.
    QTest::newRow("hostile javascript")
        << u"JavaScript:alert(\"<x>\") "_s << Base << u"javascript:alert(%22%3Cx%3E%22)"_s;
    QTest::newRow("hostile mailto") << u"mailto:a@b?x=\"> <"_s << Base << u"mailto:a@b?x=%22%3E%20%3C"_s;
    QTest::newRow("attribute breakout in fragment")
        << u"#\"><img src=x>"_s << Base << u"http://example.com/dir/page.html?q#%22%3E%3Cimg%20src=x%3E"_s;

    // A failed href reads as the attribute value, with what cannot go into an attribute escaped.
    QTest::newRow("failed: no host") << u"http://"_s << Base << u"http://"_s;
    QTest::newRow("failed: quote in host")
        << u"http://a\"onmouseover=\"x/"_s << Base << u"http://a%22onmouseover=%22x/"_s;
    QTest::newRow("failed: bad port")
        << u"http://example.com:99999/ x"_s << Base << u"http://example.com:99999/%20x"_s;
    QTest::newRow("failed: relative without base") << u"x y"_s << u"not an address"_s << u"x%20y"_s;
    QTest::newRow("failed: relative against an opaque base") << u"x"_s << u"javascript:void(0)"_s << u"x"_s;
    QTest::newRow("failed: non-ascii and controls")
        << u"http://[ж]/\x01`<"_s << Base << u"http://[%D0%B6]/%01%60%3C"_s;
}

void TestWebAddress::resolve()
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
    QTest::newRow("windows-1251") << u"/тест?q=тест' ё#тест"_s << "windows-1251"_ba
                                  << u"http://example.com/%D1%82%D0%B5%D1%81%D1%82?q=%F2%E5%F1%F2%27%20%B8"
                                     u"#%D1%82%D0%B5%D1%81%D1%82"_s;
    QTest::newRow("missing from windows-1251")
        << u"?q=中"_s << "windows-1251"_ba << u"http://example.com/dir/page.html?q=%26%2320013%3B"_s;
    QTest::newRow("utf-16 page writes utf-8")
        << u"?q=ж"_s << "UTF-16LE"_ba << u"http://example.com/dir/page.html?q=%D0%B6"_s;
    QTest::newRow("ws is always utf-8")
        << u"ws://example.com/?ж"_s << "windows-1251"_ba << u"ws://example.com/?%D0%B6"_s;
}

void TestWebAddress::legacyQuery()
{
    QFETCH(QString, href);
    QFETCH(QByteArray, encoding);
    QFETCH(QString, expected);
    QCOMPARE(resolveHref(href, Base, encoding), expected);
}

void TestWebAddress::utf8AgreesWithText()
{
    // Plain-looking hrefs from the HTML parser skip the URL parser; near-plain ones must not.
    const HrefResolver resolver(Base, "windows-1251");
    const QStringList starts = {u"http://"_s, u"https://"_s, u"HTTP://"_s, u"http:/"_s, u"ftp://"_s};
    const QStringList hosts = {u"example.com"_s, u"Example.com"_s, u"1.2.3.4"_s, u"host.0x1f"_s,
                               u"a..b"_s,        u"a-b.c_d"_s,     QString(),    u"h:80"_s,
                               u"u@h"_s,         u"h."_s,          u"h.123"_s};
    const QString tailAlphabet = u"az09/?#.%'`{}\\ \"<>&=;:@ж"_s;
    QRandomGenerator random(2005);
    for (int i = 0; i < 10000; ++i) {
        QString href = starts[random.bounded(int(starts.size()))] + hosts[random.bounded(int(hosts.size()))];
        for (int k = random.bounded(16); k > 0; --k)
            href += tailAlphabet[random.bounded(int(tailAlphabet.size()))];
        const QByteArray utf8 = href.toUtf8();
        QCOMPARE(resolver.resolveUtf8(std::string_view(utf8.constData(), std::size_t(utf8.size()))),
                 resolver.resolve(href));
    }
}

QTEST_GUILESS_MAIN(TestWebAddress)
#include "tst_webaddress.moc"
