#pragma once

#include <QHash>
#include <QList>
#include <QString>

// The named values a template asks for, by name (names are compared exactly).
using Values = QHash<QString, QString>;

namespace TemplateFill {
// Replaces every "[Name]" of the template by its value, HTML-escaped (line breaks become <br>);
// a name without a value gives an empty text. One pass: a value that itself holds "[sum]" is
// printed as typed. The part between "<!--band-->" and "<!--/band-->" is repeated once per row,
// each row's values taking precedence over the document's. A bracket that does not enclose a
// name (letters, digits, "_", ".", "-") is left as it is.
QString fill(const QString& html, const Values& values, const QList<Values>& rows = {});
// The value as it appears in HTML text.
QString escape(const QString& value);
} // namespace TemplateFill

using TemplateFill::fill;
