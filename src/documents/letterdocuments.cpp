/*
 * Turns a list of letter sheets into one Document, one page per sheet. Each template name is
 * loaded once per call through a local cache and filled with the sheet's values and rows. The
 * first non-empty running header among the sheets becomes the document's header.
 */
#include "documents/letterdocuments.h"

#include "documents/templatefill.h"
#include "documents/templates.h"

namespace LetterDocuments {

Document make(const QString& programFolder, const QString& title, const QList<LetterSheet>& sheets)
{
    Document d;
    d.title = title;
    QHash<QString, QString> loaded; // a run of letters reads its template once
    for (const LetterSheet& s : sheets) {
        auto it = loaded.find(s.templateName);
        if (it == loaded.end())
            it = loaded.insert(s.templateName, Templates::load(programFolder, s.templateName));
        d.pages << TemplateFill::fill(*it, s.values, s.rows);
        if (d.runningHeader.isEmpty())
            d.runningHeader = s.runningHeader;
    }
    return d;
}

} // namespace LetterDocuments
