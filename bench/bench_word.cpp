// The Word receipt run on a copy of the demo database: every listed client's debt breakdown,
// filled receipts in files of 101, next to the plainest way to write the same files: the template
// copied into the batches without any value (libzip + pugixml only), in the same run.
#include "benchsetup.h"

#include "common/progress.h"
#include "documents/templates.h"
#include "documents/worddocument.h"
#include "documents/wordletters.h"
#include "store/database.h"
#include "store/statement.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QCommandLineOption limit(QStringLiteral("clients"), QStringLiteral("first N clients only (0: all)"),
                                   QStringLiteral("N"), QStringLiteral("0"));
    BenchSetup setup(app, 1, {limit});
    QTemporaryDir work;
    const QString home = work.path() + u'/';
    // Never write into the demo folder: the run works on a copy.
    if (!QFile::copy(setup.databasePath(), home + DatabaseSession::fileName())) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(setup.databasePath()));
        return 1;
    }
    Templates::ensureShipped(home);
    auto session = setup.open(home);
    QList<int> clients;
    {
        Statement q(session->db(), QStringLiteral("SELECT Numba FROM VevoR ORDER BY Numba"));
        while (q.next())
            clients << q.toInt(0);
    }
    if (const int n = setup.value(limit).toInt(); n > 0)
        clients = clients.mid(0, n);

    QElapsedTimer t;
    t.start();
    WordLetters::ReceiptRun run(*session, clients, 0, WordLetters::proposedDeadline(*session, 0));
    run.write(Progress::none());
    const qint64 ours = t.elapsed();

    t.restart();
    const WordDocument templ = WordDocument::open(home + QStringLiteral("izveshenie.docx"));
    WordDocument batch = templ.emptied();
    int files = 0;
    for (int i = 0; i < run.count(); ++i) {
        batch.append(WordDocument(templ));
        if (batch.pages() >= WordLetters::ReceiptsPerFile || i + 1 == run.count()) {
            batch.save(home + QStringLiteral("plain%1.docx").arg(++files));
            batch = templ.emptied();
        }
    }
    const qint64 plain = t.elapsed();

    std::printf("clients %lld, receipts %d in %lld files\n", qlonglong(clients.size()), run.count(),
                qlonglong(run.files().size()));
    std::printf("receipt run (breakdown + fill + save)   %8lld ms\n", qlonglong(ours));
    std::printf("plain: template copied, saved           %8lld ms\n", qlonglong(plain));
    return 0;
}
