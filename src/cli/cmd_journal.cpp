// journal, undo, redo: the action journal and the one-step undo of a database.
#include "cli/cli.h"

#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "safety/undo.h"
#include "store/databasesession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Keeps the last question, so that a declined one can be quoted.
class RecordingPrompter : public Prompter {
public:
    // Every call is passed on unchanged to the wrapped prompter. ask also stores its text.
    explicit RecordingPrompter(Prompter& inner) : m_inner(inner) {}
    Answer ask(const QString& text, Choices choices) override
    {
        // The text is stored before forwarding, so it is available even when the inner prompter
        // answers no.
        lastQuestion = text;
        return m_inner.ask(text, choices);
    }
    void inform(const QString& text) override { m_inner.inform(text); }
    void error(const QString& text) override { m_inner.error(text); }
    QString chooseOpenFile(const QString& caption, const QString& filter, const QString& proposed) override
    {
        return m_inner.chooseOpenFile(caption, filter, proposed);
    }
    std::optional<QString> askText(const QString& prompt, const QString& proposed) override
    {
        return m_inner.askText(prompt, proposed);
    }
    std::optional<Period> chooseMonth(const Period& proposed, int minYear, int maxYear) override
    {
        return m_inner.chooseMonth(proposed, minYear, maxYear);
    }
    // This stays empty until the first ask. If a step fails without asking, undoOrRedo prints an
    // empty line in front of its message.
    QString lastQuestion;

private:
    Prompter& m_inner;
};

// The text output is one entry per line with tab-separated columns. Tabs, carriage returns and
// line feeds inside a field would break that, so each becomes a space; "a\tb\nc" becomes "a b c".
QString oneLine(QString text)
{
    text.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
    return text;
}

// Prints the newest journal lines, 20 unless --last gives a count. The output is an indented JSON
// array or tab-separated text.
int journal(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    const QString last = Cli::takeOption(c.args, QStringLiteral("--last"), &ok);
    // --json after the command turns JSON on. c.json may already be true when this runs.
    if (Cli::takeFlag(c.args, QStringLiteral("--json")))
        c.json = true;
    // Without --last the count is 20 and ok keeps the value the earlier options left. A
    // non-numeric value clears ok through toInt, and zero or negative counts are refused with the
    // usage text too.
    const int count = last.isEmpty() ? 20 : last.toInt(&ok);
    if (!ok || count < 1 || !c.args.isEmpty()) {
        c.err << "usage: tarvena-cli journal [--last N] [--json] [--db PATH]\n";
        return Cli::Usage;
    }
    auto s = Cli::openSession(c, path);
    // The journal is shown to the administrator only.
    Rights::requireAdministrator(*s, Critical::Silent);
    const std::vector<JournalLine> lines = Journal::lastLines(s->db(), count);
    if (c.json) {
        QJsonArray rows;
        for (const JournalLine& l : lines)
            rows.append(QJsonObject{{QStringLiteral("date"), l.at},
                                    {QStringLiteral("user"), l.user},
                                    {QStringLiteral("computer"), l.computer},
                                    {QStringLiteral("event"), l.event}});
        c.out << QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented));
        return Cli::Done;
    }
    // Columns are date, user, computer and event. Only the last three go through oneLine; the date
    // is written as it is.
    for (const JournalLine& l : lines)
        c.out << l.at << '\t' << oneLine(l.user) << '\t' << oneLine(l.computer) << '\t' << oneLine(l.event) << '\n';
    return Cli::Done;
}

using UndoStep = bool (*)(DatabaseSession&, Prompter&, Progress&);

// Shared body of undo and redo. The step function does the work, and a false return is reported as
// a refusal that quotes the last question asked.
int undoOrRedo(CliContext& c, const char* usage, UndoStep step, const QString& doneText)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    if (!ok || !c.args.isEmpty()) {
        c.err << usage;
        return Cli::Usage;
    }
    auto s = Cli::openSession(c, path);
    // The recording wrapper sits between the step and c.prompter, so a declined question can be
    // quoted afterwards.
    RecordingPrompter prompter(c.prompter);
    if (!step(*s, prompter, Progress::none())) {
        // Quotes the question, then says the answer was "no", nothing was done, and --yes
        // confirms.
        c.err << prompter.lastQuestion << "\nОтвет \"нет\": ничего не сделано (подтвердите ключом --yes).\n";
        return Cli::Refused;
    }
    // The text from Undo::hint follows the done text on the same output line.
    c.out << doneText << Undo::hint(*s) << '\n';
    return Cli::Done;
}

int undo(CliContext& c)
{
    // The undo and redo commands differ only in their usage text, step function and done text.
    return undoOrRedo(c, "usage: tarvena-cli [--yes] undo [--db PATH]\n", &Undo::undo, QStringLiteral("Отменено: "));
}

int redo(CliContext& c)
{
    return undoOrRedo(c, "usage: tarvena-cli [--yes] redo [--db PATH]\n", &Undo::redo, QStringLiteral("Возвращено: "));
}

const Cli::Registration regJournal(QStringLiteral("journal"), &journal,
                                   "journal [--last N] [--db PATH]   the newest journal lines (20), oldest first: date, user, computer, event");
const Cli::Registration regUndo(QStringLiteral("undo"), &undo,
                                "undo [--db PATH]             put the undo snapshot back (asks; --yes confirms)");
const Cli::Registration regRedo(QStringLiteral("redo"), &redo,
                                "redo [--db PATH]             take back an undo of the same run (a new run has none: refused)");

} // namespace
