#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class DatabaseSession;
class Progress;
class Prompter;

// "Реорганизовать базу": builds a new file with every row of the chosen database, keys
// included, checks it against the chosen one table by table, then puts it in place of the open
// database or saves it elsewhere. The chosen file changes only at that last step, all at once.
namespace Reorganize {

enum class Layout {
    Own,      // the chosen file's own tables, columns, indexes and other objects
    Standard, // the program's layout plus the custom fields registered in Pola
};

struct Options {
    // Unset: asked ("Сохраняем структуру базы? …", Yes = Own, No = Standard, Cancel ends).
    std::optional<Layout> layout;
    // Unset: asked at the end for the open database ("Заменяем исходный файл …"); true puts the
    // result in its place, false saves it through chooseTarget. Ignored for a file of another
    // folder, which is never replaced.
    std::optional<bool> replace;
    // Where to save the result (filter, proposed name); empty: not saved.
    std::function<QString(const QString& filter, const QString& proposed)> chooseTarget;
};

struct TableReport {
    QString name;
    qint64 rows = 0;
};

struct Report {
    QString path;            // the chosen file
    bool cancelled = false;  // a question was cancelled or "Отменить" pressed: nothing changed
    bool replaced = false;   // the open database now holds the result
    QString savedTo;         // the file the result was saved as
    QList<TableReport> tables;
    QStringList notes;       // tables and columns the standard layout has no place for, and the like
};

QString layoutQuestion();
QString replaceQuestion();
QString lockedMessage();
QString failureMessage();       // "Увы, произошла ошибка при реорганизации базы. База не изменена."
QString workFileName();         // "DureVovaz.mdb", beside the chosen file while the run lasts

// Needs the administrator (refused with its journal line) and the chosen database free of other
// copies. Journals the start, a cancel and the end; the technical-journal row (code 7) when the
// result was put in place or saved. Throws Refusal and TarvenaError; the chosen file is then
// unchanged and the work file is gone.
Report run(DatabaseSession& session, const QString& path, const Options& options, Prompter& prompter,
           Progress& progress);
} // namespace Reorganize
