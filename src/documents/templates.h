#pragma once

#include <QString>
#include <QStringList>

// The report templates of the folder rep/ of the program folder: HTML files with [Name]
// placeholders (see templatefill.h). The program ships its own; the office may change them.
namespace Templates {
// Copies every shipped template into <programFolder>rep/ when it is missing there, never
// overwriting a file the office may have changed, and keeps rep/README.txt listing the shipped
// templates. Called by the program and by tarvena-cli at start; failures to write are ignored
// (a later load says which file is missing).
void ensureShipped(const QString& programFolder);
// The names of the shipped templates ("kv.html", …), sorted.
QStringList shippedNames();
// The path of a template of the program folder.
QString path(const QString& programFolder, const QString& fileName);
// The template's text. Throws Refusal naming the file when it is missing, unreadable or not a
// template (not UTF-8 HTML).
QString load(const QString& programFolder, const QString& fileName);
} // namespace Templates
