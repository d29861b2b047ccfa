// SPDX-License-Identifier: GPL-3.0-or-later
#include "loader/WebAddress.h"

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
    void utf8AgreesWithText();
};

void TestWebAddress::resolve_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QByteArray>("encoding"); // the page's

    const auto row = [](const char *name, const QString &href, const QString &expected,
                        const QString &base = Base, const QByteArray &encoding = "UTF-8") {
        QTest::newRow(name) << href << expected << base << encoding;
    };
    row("relative file", u"a.html"_s, u"http://example.com/dir/a.html"_s);
    row("above the root", u"../../../x"_s, u"http://example.com/x"_s);
    row("scheme-relative", u"//Other.ORG/p"_s, u"http://other.org/p"_s);
    row("fragment only", u"#frag"_s, u"http://example.com/dir/page.html?q#frag"_s);
    row("empty is the base without fragment", QString(), u"http://example.com/dir/page.html?q"_s);
    row("trimmed, tabs and newlines removed, dot segments",
        u" \t\x01http://EXAMPLE.org:80/A/./b/../c\n\x1f "_s, u"http://example.org/A/c"_s);
    row("encoded dots", u"http://example.com/a/%2e%2E/b/%2e"_s, u"http://example.com/b/"_s);
    row("backslashes", u"http:\\\\example.com\\a\\b"_s, u"http://example.com/a/b"_s);
    row("same scheme without slashes", u"http:other.html"_s, u"http://example.com/dir/other.html"_s);
    row("idn", u"http://Пример.рф/путь?q=да#я"_s,
        u"http://xn--e1afmkfd.xn--p1ai/%D0%BF%D1%83%D1%82%D1%8C?q=%D0%B4%D0%B0#%D1%8F"_s);
    row("path set", u"http://example.com/a b\"<>`{}|^'\u007F"_s,
        u"http://example.com/a%20b%22%3C%3E%60%7B%7D|^'%7F"_s);
    row("special query set", u"http://example.com/?a b\"'<>`{}"_s,
        u"http://example.com/?a%20b%22%27%3C%3E`{}"_s);
    row("fragment set", u"http://example.com/#a b\"<>`{}'#"_s,
        u"http://example.com/#a%20b%22%3C%3E%60{}'#"_s);
    row("existing escapes kept", u"http://example.com/%41%zz?%41#%41"_s,
        u"http://example.com/%41%zz?%41#%41"_s);
    row("userinfo", u"http://us er:pa:ss@example.com/"_s, u"http://us%20er:pa%3Ass@example.com/"_s);
    row("ipv4 hex", u"http://0x7f.1/"_s, u"http://127.0.0.1/"_s);
    row("ipv6 longest run", u"http://[2001:DB8:0:0:1:0:0:1]/"_s, u"http://[2001:db8::1:0:0:1]/"_s);
    row("other scheme with host", u"foo://Host/a/../b?c d"_s, u"foo://Host/b?c%20d"_s);
    row("file", u"file://localhost/C:/x/../y"_s, u"file:///C:/y"_s);
    row("fragment against an opaque base", u"#top"_s, u"mailto:x@y#top"_s, u"mailto:x@y"_s);
    row("absolute with a broken base", u"http://example.com/x"_s, u"http://example.com/x"_s,
        u"not an address"_s);

    // Browsers keep these characters in an opaque path; an attribute cannot.
    row("hostile javascript", u"JavaScript:alert(\"<x>\") "_s, u"javascript:alert(%22%3Cx%3E%22)"_s);
    row("hostile mailto", u"mailto:a@b?x=\"> <"_s, u"mailto:a@b?x=%22%3E%20%3C"_s);
    row("attribute breakout in fragment", u"#\"><img src=x>"_s,
        u"http://example.com/dir/page.html?q#%22%3E%3Cimg%20src=x%3E"_s);

    // A failed href reads as the attribute value, with what cannot go into an attribute escaped.
    row("failed: no host", u"http://"_s, u"http://"_s);
    row("failed: quote in host", u"http://a\"onmouseover=\"x/"_s, u"http://a%22onmouseover=%22x/"_s);
    row("failed: bad port", u"http://example.com:99999/ x"_s, u"http://example.com:99999/%20x"_s);
    row("failed: relative without base, U+FEFF kept", u"\uFEFFx y"_s, u"%EF%BB%BFx%20y"_s,
        u"not an address"_s);
    row("failed: relative against an opaque base", u"x"_s, u"x"_s, u"javascript:void(0)"_s);
    row("failed: non-ascii and controls", u"http://[ж]/\x01`<"_s, u"http://[%D0%B6]/%01%60%3C"_s);

    // Browsers write the query of an http(s) address in the page's charset, the rest in UTF-8.
    row("windows-1251", u"/тест?q=тест' ё#тест"_s,
        u"http://example.com/%D1%82%D0%B5%D1%81%D1%82?q=%F2%E5%F1%F2%27%20%B8#%D1%82%D0%B5%D1%81%D1%82"_s,
        Base, "windows-1251");
    row("missing from windows-1251", u"?q=中"_s, u"http://example.com/dir/page.html?q=%26%2320013%3B"_s, Base,
        "windows-1251");
    row("utf-16 page writes utf-8", u"?q=ж"_s, u"http://example.com/dir/page.html?q=%D0%B6"_s, Base,
        "UTF-16LE");
    row("ws is always utf-8", u"ws://example.com/?ж"_s, u"ws://example.com/?%D0%B6"_s, Base, "windows-1251");
}

void TestWebAddress::resolve()
{
    QFETCH(QString, href);
    QFETCH(QString, expected);
    QFETCH(QString, base);
    QFETCH(QByteArray, encoding);
    const HrefResolver resolver(base, encoding);
    QCOMPARE(resolver.resolve(href), expected);
    QCOMPARE(resolver.resolveUtf8(href.toStdString()), expected); // as the HTML parser hands hrefs out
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
        QCOMPARE(resolver.resolveUtf8(href.toStdString()), resolver.resolve(href));
    }
}

QTEST_GUILESS_MAIN(TestWebAddress)
#include "tst_webaddress.moc"
