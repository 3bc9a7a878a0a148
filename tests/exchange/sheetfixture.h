#pragma once

#include "support/testsupport.h"

#include <QList>
#include <QString>
#include <QStringList>

// Import fixtures: a flat OpenDocument sheet (.fods) written from a table of cells, which
// LibreOffice then saves as .xlsx, .xls or .ods. A cell is written as
//   "text"          a text cell ("007" stays text)
//   "#150.5"        a number
//   "@2024-02-01"   a date shown dd.mm.yyyy
//   "=100+50|150"   a formula with its computed result
//   ""              an empty cell
namespace SheetFixture {
using namespace Qt::StringLiterals;

inline QString escaped(QString s)
{
    return s.replace(u'&', u"&amp;"_s).replace(u'<', u"&lt;"_s).replace(u'>', u"&gt;"_s).replace(u'"', u"&quot;"_s);
}

inline QString cellXml(const QString& c)
{
    if (c.isEmpty())
        return QStringLiteral("<table:table-cell/>");
    if (c.startsWith(u'#'))
        return QStringLiteral("<table:table-cell office:value-type=\"float\" office:value=\"%1\"><text:p>%1</text:p></table:table-cell>")
            .arg(c.mid(1));
    if (c.startsWith(u'@'))
        return QStringLiteral("<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" office:date-value=\"%1\">"
                              "<text:p>%1</text:p></table:table-cell>")
            .arg(c.mid(1));
    if (c.startsWith(u'=')) {
        const QStringList parts = c.split(u'|');
        return QStringLiteral("<table:table-cell table:formula=\"of:%1\" office:value-type=\"float\" office:value=\"%2\">"
                              "<text:p>%2</text:p></table:table-cell>")
            .arg(escaped(parts.at(0)), parts.value(1));
    }
    return QStringLiteral("<table:table-cell office:value-type=\"string\"><text:p>%1</text:p></table:table-cell>").arg(escaped(c));
}

// Writes `rows` as name.fods in folder and returns its path.
inline QString fods(const QString& folder, const QString& name, const QList<QStringList>& rows)
{
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n"
        "<office:automatic-styles><number:date-style style:name=\"N1\"><number:day number:style=\"long\"/>"
        "<number:text>.</number:text><number:month number:style=\"long\"/><number:text>.</number:text>"
        "<number:year number:style=\"long\"/></number:date-style>"
        "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>"
        "</office:automatic-styles>\n"
        "<office:body><office:spreadsheet><table:table table:name=\"Лист1\">\n");
    for (const QStringList& row : rows) {
        xml += QStringLiteral("<table:table-row>");
        for (const QString& c : row)
            xml += cellXml(c);
        xml += QStringLiteral("</table:table-row>\n");
    }
    xml += QStringLiteral("</table:table><table:table table:name=\"Лист2\"><table:table-row>"
                          "<table:table-cell office:value-type=\"string\"><text:p>второй лист</text:p></table:table-cell>"
                          "</table:table-row></table:table></office:spreadsheet></office:body></office:document>\n");
    const QString path = folder + u'/' + name + QStringLiteral(".fods");
    TestSupport::writeFile(path, xml.toUtf8());
    return path;
}

// The same sheet as a LibreOffice-made file of the format `to` ("xlsx", "xls", "ods").
inline QString made(const QString& folder, const QString& name, const QList<QStringList>& rows, const QString& to)
{
    return TestSupport::convertWithLibreOffice(fods(folder, name, rows), to, folder);
}

// The sheet as a ";" separated UTF-8 text file (cells as typed: "#", "@" marks are dropped).
inline QString csv(const QString& folder, const QString& name, const QList<QStringList>& rows)
{
    QByteArray bytes;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (QString c : row) {
            if (c.startsWith(u'#') || c.startsWith(u'@'))
                c = c.mid(1);
            cells << (c.contains(u';') || c.contains(u'"') ? u'"' + QString(c).replace(u"\""_s, u"\"\""_s) + u'"' : c);
        }
        bytes += cells.join(u';').toUtf8() + "\r\n";
    }
    const QString path = folder + u'/' + name + QStringLiteral(".csv");
    TestSupport::writeFile(path, bytes);
    return path;
}

} // namespace SheetFixture
