/*
 * Fills HTML templates: fill() splits the text at the band markers, and fillInto() replaces each
 * bracketed name in every part with its escaped value, running the band part once per row with
 * that row's values looked up first.
 */
#include "documents/templatefill.h"

namespace {
const QString BandStart = QStringLiteral("<!--band-->");
const QString BandEnd = QStringLiteral("<!--/band-->");

bool nameChar(QChar c)
{
    // The characters a placeholder name may hold; any other character ends the name.
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'-';
}

// Appends `html` to `out` with every [name] replaced, the row's value looked up before the
// document's; a name found in neither emits nothing. A '[' not followed by name characters and ']'
// is copied and scanning resumes right after it, so "[[a]" gives "[" followed by the value of a.
void fillInto(QString& out, QStringView html, const Values& values, const Values* row)
{
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        const qsizetype open = html.indexOf(u'[', i);
        if (open < 0) {
            out += html.mid(i);
            return;
        }
        out += html.mid(i, open - i);
        qsizetype j = open + 1;
        while (j < n && nameChar(html[j]))
            ++j;
        // j > open + 1 rejects "[]", which is copied as text.
        if (j < n && html[j] == u']' && j > open + 1) {
            const QString name = html.mid(open + 1, j - open - 1).toString();
            const QString* value = nullptr;
            if (row) {
                const auto it = row->constFind(name);
                if (it != row->constEnd())
                    value = &it.value();
            }
            if (!value) {
                const auto it = values.constFind(name);
                if (it != values.constEnd())
                    value = &it.value();
            }
            if (value)
                out += TemplateFill::escape(*value);
            i = j + 1;
        } else {
            out += u'[';
            i = open + 1;
        }
    }
}
} // namespace

QString TemplateFill::escape(const QString& value)
{
    QString escaped = value.toHtmlEscaped();
    // Carriage returns are dropped only when there is a line feed, so "a\r\nb" becomes "a<br>b"
    // while a lone "\r" stays.
    if (escaped.contains(u'\n')) {
        escaped.remove(u'\r');
        escaped.replace(u'\n', QStringLiteral("<br>"));
    }
    return escaped;
}

QString TemplateFill::fill(const QString& html, const Values& values, const QList<Values>& rows)
{
    QString out;
    out.reserve(html.size() + html.size() / 4);
    QStringView rest(html);
    for (;;) {
        const qsizetype start = rest.indexOf(BandStart);
        // The end marker is sought only after the start marker; without a complete pair the rest
        // is filled as ordinary text, markers included.
        const qsizetype end = start < 0 ? -1 : rest.indexOf(BandEnd, start + BandStart.size());
        if (start < 0 || end < 0) {
            fillInto(out, rest, values, nullptr);
            return out;
        }
        fillInto(out, rest.left(start), values, nullptr);
        const QStringView band = rest.mid(start + BandStart.size(), end - start - BandStart.size());
        // With no rows the band disappears; every later band in the text is repeated over the same
        // rows.
        for (const Values& row : rows)
            fillInto(out, band, values, &row);
        rest = rest.mid(end + BandEnd.size());
    }
}
