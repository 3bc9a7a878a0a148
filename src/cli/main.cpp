#include "cli/cli.h"

#include "common/errors.h"
#include "common/prompter.h"
#include "documents/templates.h"
#include "store/programfolder.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <unistd.h>
#include <QTextStream>

#include <cstdio>
#include <optional>

QString Cli::takeOption(QStringList& args, const QString& name, bool* ok)
{
    const qsizetype i = args.indexOf(name);
    if (i < 0)
        return {};
    if (i + 1 >= args.size()) {
        if (ok)
            *ok = false;
        args.removeAt(i);
        return {};
    }
    const QString value = args.at(i + 1);
    args.remove(i, 2);
    return value;
}

bool Cli::takeFlag(QStringList& args, const QString& name) { return args.removeAll(name) > 0; }

namespace {
// Answers questions as --yes or --no say; a question neither answers is a refusal carrying its
// text, so that a script never goes on with an answer nobody gave.
class CliPrompter : public ScriptedPrompter {
public:
    explicit CliPrompter(std::optional<Answer> answer)
        : ScriptedPrompter(answer.value_or(Answer::No)), m_answered(answer.has_value())
    {
    }
    Answer ask(const QString& text, Choices choices) override
    {
        if (!m_answered)
            throw Refusal(text + QStringLiteral("\n(answer with --yes or --no)"));
        return ScriptedPrompter::ask(text, choices);
    }

private:
    bool m_answered;
};
} // namespace

int main(int argc, char** argv)
{
    // Documents are laid out with the fonts of the system, which needs a GUI application; without
    // a display the off-screen platform serves. Other commands stay without one.
    bool printing = false;
    for (int i = 1; i < argc; ++i)
        printing = printing || qstrcmp(argv[i], "print") == 0 || qstrcmp(argv[i], "--print") == 0;
    std::unique_ptr<QCoreApplication> application;
    if (printing) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            // Qt would pick the same folder, but say so on standard error, which scripts read.
            const QByteArray runtime = QDir::tempPath().toLocal8Bit() + "/runtime-" + QByteArray::number(getuid());
            QDir().mkpath(QString::fromLocal8Bit(runtime));
            QFile::setPermissions(QString::fromLocal8Bit(runtime), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", runtime);
        }
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("tarvena-cli"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList args = app.arguments().mid(1);
    bool ok = true;
    const QString home = Cli::takeOption(args, QStringLiteral("--home"), &ok);
    const QString user = Cli::takeOption(args, QStringLiteral("--user"), &ok);
    const bool yes = Cli::takeFlag(args, QStringLiteral("--yes"));
    const bool no = Cli::takeFlag(args, QStringLiteral("--no"));
    const bool json = Cli::takeFlag(args, QStringLiteral("--json"));
    const bool undo = Cli::takeFlag(args, QStringLiteral("--undo"));
    if (!ok || (yes && no) || args.isEmpty() || args.first().startsWith(u'-')) {
        err << Cli::usage();
        return Cli::Usage;
    }
    QString name = args.takeFirst();
    // A command may have subcommands registered on their own ("print warning").
    if (!args.isEmpty() && Cli::find(name + u' ' + args.first())) {
        name += u' ' + args.takeFirst();
    }
    const Cli::Command command = Cli::find(name);
    if (!command) {
        err << "unknown command: " << name << "\n" << Cli::usage();
        return Cli::Usage;
    }
    CliPrompter prompter(yes  ? std::optional(Prompter::Answer::Yes)
                         : no ? std::optional(Prompter::Answer::No)
                              : std::nullopt);
    try {
        CliContext c{ProgramFolder::resolve(home), user, yes, json, undo, args, out, err, prompter};
        Templates::ensureShipped(c.programFolder);
        const int code = command(c);
        out.flush();
        for (const QString& m : prompter.informed)
            err << m << "\n";
        return code;
    } catch (const TarvenaError& e) {
        out.flush();
        err << e.message() << "\n";
        return Cli::Refused;
    }
}
