// Filling word-processor templates: values at bookmarks and at [Name] fields split over runs, in
// the formatting they replace, escaped so that the file stays well-formed; pages appended into
// one file; .odt templates; files that are no template refused. LibreOffice reads what we write.
#include "common/errors.h"
#include "documents/templates.h"
#include "documents/worddocument.h"
#include "documents/wordletters.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

const QByteArray Head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                        "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"><w:body>";
const QByteArray Tail = "<w:sectPr/></w:body></w:document>";

// The text of a .docx main part as a reader sees it: paragraphs on lines, entities decoded.
QString plainText(const QByteArray& xml)
{
    QString out;
    static const QRegularExpression piece(u"<w:t(?: [^>]*)?>([^<]*)</w:t>|</w:p>"_s);
    auto it = piece.globalMatch(QString::fromUtf8(xml));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += m.captured(0) == u"</w:p>"_s ? u"\n"_s : m.captured(1);
    }
    return out.replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&quot;"_s, u"\""_s)
        .replace(u"&apos;"_s, u"'"_s).replace(u"&amp;"_s, u"&"_s);
}

QString shipped(const QString& name) { return u":/word/"_s + name + u".docx"_s; }

// A .docx with the given body: the shipped template's package around it.
WordDocument withBody(const QByteArray& body)
{
    WordDocument doc = WordDocument::open(shipped(u"izveshenie"_s));
    doc.setMainXml(Head + body + Tail);
    return doc;
}

bool xmllintAccepts(const QString& path)
{
    QProcess p;
    p.start(u"xmllint"_s, {u"--noout"_s, path});
    p.waitForFinished(60000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestWordDocument : public QObject {
    Q_OBJECT
private slots:
    void fillsPlaces_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");     // what the reader sees afterwards
        QTest::addColumn<QString>("formatted"); // a run that must hold the value in its formatting
        const QByteArray bold = "<w:rPr><w:b/></w:rPr>";
        QTest::newRow("bookmark around a blank, bold")
            << "<w:p><w:r><w:t>Плательщик: </w:t></w:r><w:bookmarkStart w:id=\"3\" w:name=\"abon\"/><w:r>" + bold
                   + "<w:t xml:space=\"preserve\"> </w:t></w:r><w:bookmarkEnd w:id=\"3\"/></w:p>"
            << u"Плательщик: Петров\n"_s << u"<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Петров</w:t></w:r>"_s;
        QTest::newRow("empty bookmark takes the run before it")
            << "<w:p><w:r>" + bold + "<w:t>Итого: </w:t></w:r><w:bookmarkStart w:id=\"1\" w:name=\"suma\"/>"
                   "<w:bookmarkEnd w:id=\"1\"/><w:r><w:t> руб.</w:t></w:r></w:p>"
            << u"Итого: 150,00 р. руб.\n"_s << u"<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">150,00 р.</w:t></w:r>"_s;
        QTest::newRow("bookmark between paragraphs")
            << QByteArray("<w:bookmarkStart w:id=\"2\" w:name=\"abon\"/><w:bookmarkEnd w:id=\"2\"/>"
                          "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>!</w:t></w:r></w:p>")
            << u"Петров!\n"_s << u"Петров"_s;
        QTest::newRow("field split over three runs")
            << "<w:p><w:r><w:t xml:space=\"preserve\">Сумма [su</w:t></w:r><w:r>" + bold
                   + "<w:t>m</w:t></w:r><w:r><w:t xml:space=\"preserve\">a] к оплате</w:t></w:r></w:p>"
            << u"Сумма 150,00 р. к оплате\n"_s << u"<w:t xml:space=\"preserve\">Сумма 150,00 р.</w:t>"_s;
        QTest::newRow("two fields and an unknown one in a paragraph")
            << QByteArray("<w:p><w:r><w:t>[abon]/[abon] [nobody] [suma]</w:t></w:r></w:p>")
            << u"Петров/Петров [nobody] 150,00 р.\n"_s << u"Петров/Петров"_s;
    }
    void fillsPlaces()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(QString, formatted);
        WordDocument doc = withBody(body);
        doc.fill({{u"abon"_s, u"Петров"_s}, {u"suma"_s, u"150,00 р."_s}});
        doc.dropBookmarks();
        QCOMPARE(plainText(doc.mainXml()), text);
        QVERIFY2(QString::fromUtf8(doc.mainXml()).contains(formatted), doc.mainXml().constData());
        QVERIFY(doc.bookmarks().isEmpty());
    }

    // Names with characters XML reserves or that formats treat specially stay what they were,
    // and the file stays well-formed.
    void escapesValues()
    {
        QTemporaryDir dir;
        const QString name = u"ООО \"Рога & <Копыта>\" д'Артаньян 100% \x01ё"_s;
        WordDocument doc = withBody("<w:p><w:r><w:t>[abon]</w:t></w:r><w:bookmarkStart w:id=\"1\" w:name=\"ooo\"/>"
                                    "<w:bookmarkEnd w:id=\"1\"/></w:p>");
        doc.fill({{u"abon"_s, name}, {u"ooo"_s, name}});
        const QString path = dir.filePath(u"out.docx"_s);
        doc.save(path);
        const WordDocument back = WordDocument::open(path);
        const QString clean = u"ООО \"Рога & <Копыта>\" д'Артаньян 100% ё"_s;
        QCOMPARE(plainText(back.mainXml()), clean + clean + u'\n');
        writeFile(dir.filePath(u"document.xml"_s), back.mainXml());
        QVERIFY(xmllintAccepts(dir.filePath(u"document.xml"_s)));
    }

    // A batch of three filled receipts: one file, LibreOffice reads three pages with each name, no
    // bookmark is left and no id repeats.
    void batchIsReadByLibreOffice()
    {
        QTemporaryDir dir;
        const WordDocument templ = WordDocument::open(shipped(u"izveshenie"_s));
        QCOMPARE(templ.bookmarks().size(), WordLetters::receiptPlaces().size());
        WordDocument batch = templ.emptied();
        const QStringList names{u"Алексеев"_s, u"Борисов & сыновья"_s, u"Васильев"_s};
        for (int i = 0; i < names.size(); ++i) {
            WordDocument page(templ);
            page.fill({{u"abon"_s, names[i]}, {u"abon1"_s, names[i]}, {u"nk"_s, QString::number(40 + i)},
                       {u"suma"_s, u"300,00 р."_s}});
            if (i < 2)
                page.dropBookmarks(); // the third keeps them: ids must still be unique
            batch.append(page);
        }
        QCOMPARE(batch.pages(), 3);
        const QString path = dir.filePath(u"kvitancii1.docx"_s);
        batch.save(path);
        const QString xml = QString::fromUtf8(WordDocument::open(path).mainXml());
        static const QRegularExpression id(u"<w:bookmarkStart w:id=\"(\\d+)\""_s);
        QStringList ids;
        for (auto it = id.globalMatch(xml); it.hasNext();)
            ids << it.next().captured(1);
        QCOMPARE(ids.size(), WordLetters::receiptPlaces().size());
        ids.removeDuplicates();
        QCOMPARE(ids.size(), WordLetters::receiptPlaces().size());

        const QString pdf = convertWithLibreOffice(path, u"pdf"_s, dir.path());
        QProcess info;
        info.start(u"pdfinfo"_s, {pdf});
        info.waitForFinished(60000);
        QVERIFY2(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(u"Pages:\\s+3\\n"_s)), "three pages");
        QProcess text;
        text.start(u"pdftotext"_s, {pdf, u"-"_s});
        text.waitForFinished(60000);
        const QString out = QString::fromUtf8(text.readAllStandardOutput());
        for (const QString& n : names)
            QVERIFY2(out.contains(n), qPrintable(n));
        QVERIFY(out.contains(u"Квитанция № 41"_s));
        QVERIFY(out.contains(u"300,00 р."_s));
    }

    // The office's template as .odt (made from ours by LibreOffice): bookmarks found and filled,
    // the result read back by LibreOffice.
    void fillsOdt()
    {
        QTemporaryDir dir;
        const QString docx = dir.filePath(u"predupregdenie.docx"_s);
        QVERIFY(QFile::copy(shipped(u"predupregdenie"_s), docx));
        const QString odt = convertWithLibreOffice(docx, u"odt"_s, dir.filePath(u"odt"_s));
        WordDocument doc = WordDocument::open(odt);
        QCOMPARE(doc.format(), WordDocument::Format::Odt);
        for (const QString& place : WordLetters::warningPlaces())
            QVERIFY2(doc.bookmarks().contains(place), qPrintable(place));
        WordDocument batch = doc.emptied();
        for (const QString& who : {u"Гаврилов <Г&Г>"_s, u"Дмитриев  Д."_s}) {
            WordDocument page(doc);
            page.fill({{u"abon"_s, who}, {u"suma"_s, u"1 234,50 р."_s}});
            page.dropBookmarks();
            batch.append(page);
        }
        const QString out = dir.filePath(u"izveshenie1.odt"_s);
        batch.save(out);
        QVERIFY(WordDocument::open(out).bookmarks().isEmpty());
        const QString txt = convertWithLibreOffice(out, u"txt:Text"_s, dir.filePath(u"txt"_s));
        const QString text = QString::fromUtf8(readFile(txt));
        QVERIFY2(text.contains(u"Гаврилов <Г&Г>"_s), qPrintable(text));
        QVERIFY2(text.contains(u"Дмитриев  Д."_s), qPrintable(text)); // the double blank kept
        QCOMPARE(text.count(u"1 234,50 р."_s), 2);
    }

    void refusesWhatIsNoTemplate_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("old Word file") << u"izveshenie.doc"_s << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 binary")
                                       << u"старом формате Word (.doc)"_s;
        QTest::newRow("old Word file renamed") << u"izveshenie.docx"_s << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")
                                               << u"старом формате Word (.doc)"_s;
        QTest::newRow("text") << u"izveshenie.docx"_s << QByteArray("[abon]") << u"не является документом"_s;
        QTest::newRow("broken zip") << u"izveshenie.odt"_s << QByteArray("PK\x03\x04 not really") << u"не является документом"_s;
        QTest::newRow("missing") << u"izveshenie.docx"_s << QByteArray() << u"Не найден шаблон"_s;
    }
    void refusesWhatIsNoTemplate()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        if (!bytes.isEmpty())
            writeFile(path, bytes);
        try {
            WordDocument::open(path);
            QFAIL("opened");
        } catch (const Refusal& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    // Every value's place is checked before anything is filled; a field counts as a place.
    void checksPlaces()
    {
        QTemporaryDir dir;
        WordDocument doc = WordDocument::open(shipped(u"izveshenie"_s));
        const QString path = dir.filePath(u"izveshenie.docx"_s);
        doc.setMainXml(doc.mainXml().replace("w:name=\"popl\"", "w:name=\"pop\""));
        doc.save(path);
        try {
            WordLetters::openTemplate(path, WordLetters::receiptPlaces());
            QFAIL("accepted");
        } catch (const Refusal& e) {
            QCOMPARE(e.message(), u"В формуляре документа отсутствует закладка popl."_s);
        }
        doc.setMainXml(doc.mainXml().replace("</w:body>", "<w:p><w:r><w:t>[popl]</w:t></w:r></w:p></w:body>"));
        doc.save(path);
        QCOMPARE(WordLetters::openTemplate(path, WordLetters::receiptPlaces()).fields(), QStringList{u"popl"_s});
    }

    // Shipped templates land in the program folder once; the office's own (.odt, old .doc) win.
    void shipsTemplatesBesideTheOffices()
    {
        QTemporaryDir dir;
        const QString home = dir.path() + u'/';
        writeFile(home + u"predupregdenie.odt"_s, "office's own");
        Templates::ensureShipped(home);
        QVERIFY(QFileInfo::exists(home + u"izveshenie.docx"_s));
        QVERIFY(!QFileInfo::exists(home + u"predupregdenie.docx"_s));
        QCOMPARE(WordLetters::templatePath(home, u"predupregdenie"_s), home + u"predupregdenie.odt"_s);
        writeFile(home + u"izveshenie.docx"_s, "office's changed");
        Templates::ensureShipped(home);
        QCOMPARE(readFile(home + u"izveshenie.docx"_s), QByteArray("office's changed"));
    }
};

QTEST_GUILESS_MAIN(TestWordDocument)
#include "tst_worddocument.moc"
