// Filling a template: names replaced once, values escaped, bands repeated per row.
#include "documents/templatefill.h"
#include "documents/templates.h"
#include "common/errors.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

class TestTemplateFill : public QObject {
    Q_OBJECT
private slots:
    void fill_data();
    void fill();
    void bandRows();
    void shippedCopiesNeverOverwrite();
    void loadRefusesWhatIsNoTemplate();
};

void TestTemplateFill::fill_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"<p>[fio]</p>"_s << u"fio"_s << u"Иванов"_s << u"<p>Иванов</p>"_s;
    QTest::newRow("markup escaped") << u"<p>[fio]</p>"_s << u"fio"_s << u"<b>O'Hara & Co</b>"_s
                                    << u"<p>&lt;b&gt;O'Hara &amp; Co&lt;/b&gt;</p>"_s;
    // The value is not searched for names again.
    QTest::newRow("value with a name") << u"[fio] [sum]"_s << u"fio"_s << u"[sum]"_s << u"[sum] 100"_s;
    QTest::newRow("unknown name is empty") << u"a[nothing]b"_s << u"fio"_s << u"x"_s << u"ab"_s;
    QTest::newRow("names are case-sensitive") << u"[Fio]"_s << u"fio"_s << u"x"_s << QString();
    QTest::newRow("not a name") << u"[a b] [] [x"_s << u"x"_s << u"1"_s << u"[a b] [] [x"_s;
    QTest::newRow("line breaks") << u"[adr]"_s << u"adr"_s << u"a\nb"_s << u"a<br>b"_s;
    QTest::newRow("cyrillic name") << u"[сумма]"_s << u"сумма"_s << u"5"_s << u"5"_s;
}

void TestTemplateFill::fill()
{
    QFETCH(QString, html);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(TemplateFill::fill(html, {{name, value}, {u"sum"_s, u"100"_s}}), expected);
}

void TestTemplateFill::bandRows()
{
    const QString html = u"<h1>[title]</h1><table><!--band--><tr><td>[n]</td><td>[title]</td></tr><!--/band--></table>[n]"_s;
    const Values values{{u"title"_s, u"Список"_s}, {u"n"_s, u"doc"_s}};
    QCOMPARE(TemplateFill::fill(html, values, {{{u"n"_s, u"1"_s}}, {{u"n"_s, u"<2>"_s}, {u"title"_s, u"own"_s}}}),
             u"<h1>Список</h1><table><tr><td>1</td><td>Список</td></tr><tr><td>&lt;2&gt;</td><td>own</td></tr></table>doc"_s);
    // No rows: the band is left out.
    QCOMPARE(TemplateFill::fill(html, values), u"<h1>Список</h1><table></table>doc"_s);
}

void TestTemplateFill::shippedCopiesNeverOverwrite()
{
    QTemporaryDir dir;
    const QString home = dir.path() + u'/';
    const QStringList shipped = Templates::shippedNames();
    QVERIFY(shipped.contains(u"kv.html"_s));
    QVERIFY(!shipped.contains(u"README.txt"_s));
    Templates::ensureShipped(home);
    for (const QString& name : shipped)
        QVERIFY2(QFile::exists(home + u"rep/"_s + name), qPrintable(name));
    const QString readme = QString::fromUtf8(TestSupport::readFile(home + u"rep/README.txt"_s));
    for (const QString& name : shipped)
        QVERIFY2(readme.contains(name), qPrintable(name));
    QVERIFY(readme.contains(u"kv.html  —  Квитанция"_s));

    // The office's own version stays; a deleted one comes back; the copy can be edited.
    TestSupport::writeFile(home + u"rep/kv.html"_s, "<p>own [fio]</p>");
    const QString removed = shipped.at(shipped.first() == u"kv.html"_s ? 1 : 0);
    QFile::remove(home + u"rep/"_s + removed);
    Templates::ensureShipped(home);
    QCOMPARE(Templates::load(home, u"kv.html"_s), u"<p>own [fio]</p>"_s);
    QVERIFY(QFile::exists(home + u"rep/"_s + removed));
    QVERIFY(QFileInfo(home + u"rep/"_s + removed).isWritable());
}

void TestTemplateFill::loadRefusesWhatIsNoTemplate()
{
    QTemporaryDir dir;
    const QString home = dir.path() + u'/';
    QDir().mkpath(home + u"rep/folder.html"_s);
    TestSupport::writeFile(home + u"rep/broken.html"_s, QByteArray("\xff\xfe<\x00h\x00", 6));
    TestSupport::writeFile(home + u"rep/empty.html"_s, {});
    for (const QString& name : {u"missing.html"_s, u"folder.html"_s, u"broken.html"_s, u"empty.html"_s}) {
        try {
            Templates::load(home, name);
            QFAIL(qPrintable(name));
        } catch (const Refusal& e) {
            QVERIFY2(e.message().contains(name), qPrintable(e.message()));
        }
    }
}

QTEST_GUILESS_MAIN(TestTemplateFill)
#include "tst_templatefill.moc"
