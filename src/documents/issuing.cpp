/*
 * Issues a DocumentJob to a PDF file or to a paint device, always in the same order. First it
 * refuses when the database is read-only. Then it builds the documents outside any transaction and
 * renders them. Inside a write transaction it checks the numbers, rebuilds when they were taken,
 * records with book() and commits. Jobs whose books() is false skip the transaction and the
 * read-only check altogether.
 */
#include "documents/issuing.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "documents/renderer.h"
#include "store/database.h"
#include "store/databasesession.h"

#include <QPagedPaintDevice>
#include <QPainter>

DocumentJob::~DocumentJob() = default;
bool DocumentJob::current(DatabaseSession&) { return true; }
bool DocumentJob::books() const { return true; }

QString Issuing::bookingRefusal(DatabaseSession& session)
{
    // An empty result means recording is allowed; the session's read-only notice is added on its
    // own line only when it has text.
    if (!session.isReadOnly())
        return {};
    const QString why = session.readOnlyNotice();
    return QString::fromUtf16(u"База данных открыта только для просмотра: платёжные документы не печатаются, "
                              u"их номера некуда записать.")
        + (why.isEmpty() ? QString() : u"\n" + why);
}

namespace {
void refuseWhenReadOnly(DatabaseSession& session, const DocumentJob& job)
{
    // A job that records nothing may be printed from a read-only database too.
    if (!job.books())
        return;
    const QString refusal = Issuing::bookingRefusal(session);
    if (!refusal.isEmpty())
        throw Refusal(refusal);
}
} // namespace

int Issuing::toPdf(DatabaseSession& session, DocumentJob& job, const QString& path, Progress& progress)
{
    OperationScope op(QStringLiteral("IssuePdf"), path);
    refuseWhenReadOnly(session, job);
    // Building first lets a Refusal for an empty run leave before any file or lock exists.
    QList<Document> documents = job.build(session);
    progress.setText(QString::fromUtf16(u"Формирование файла ") + path);
    int sheets = 0;
    // The file is written whole before anything is recorded, so a full disk records nothing.
    PendingFile file(path, Renderer::pdf(documents, &sheets));
    if (!job.books()) {
        file.commit();
        return sheets;
    }
    // The numbers are checked inside the transaction. If another desk took them, the documents are
    // rebuilt and the pending file rewritten, so the file shows what book() records.
    Transaction transaction(session.db(), OperationScope::current());
    if (!job.current(session)) {
        documents = job.build(session);
        file.rewrite(Renderer::pdf(documents, &sheets));
    }
    job.book(session);
    // The file is committed before the transaction; if the transaction's commit throws, withdraw
    // takes the file back and the error goes on.
    file.commit();
    try {
        transaction.commit();
    } catch (...) {
        file.withdraw();
        throw;
    }
    return sheets;
}

int Issuing::toDevice(DatabaseSession& session, DocumentJob& job, QPagedPaintDevice& device, QPainter& painter,
                      const std::function<bool()>& finish)
{
    OperationScope op(QStringLiteral("IssueDevice"));
    refuseWhenReadOnly(session, job);
    // Built before the transaction too, so that a refusal (nothing to print) holds no lock.
    QList<Document> documents = job.build(session);
    // The lambda reads documents by reference, so after a rebuild it paints the renumbered
    // documents.
    auto output = [&] {
        Renderer renderer(device, painter);
        for (const Document& d : documents)
            renderer.add(d);
        return renderer.sheets();
    };
    if (!job.books()) {
        const int count = output();
        if (!finish())
            throw Refusal(QString::fromUtf16(u"Печать не удалась."));
        return count;
    }
    Transaction transaction(session.db(), OperationScope::current());
    if (!job.current(session))
        documents = job.build(session);
    const int count = output();
    // A false finish throws before book(), so the transaction is left without a commit and nothing
    // is recorded.
    if (!finish())
        throw Refusal(QString::fromUtf16(u"Печать не удалась: документы не отмечены как выданные."));
    job.book(session);
    transaction.commit();
    return count;
}
