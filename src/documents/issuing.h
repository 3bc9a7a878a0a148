#pragma once

#include "documents/document.h"

#include <QList>
#include <QString>
#include <functional>

class DatabaseSession;
class Progress;
class QPagedPaintDevice;
class QPainter;

// A run of documents that may be numbered and recorded: receipts, cash orders, block lists.
// build() makes the documents with the numbers the year's counter holds as it reads them and
// writes nothing; book() records what was issued (document numbers of payments, plateg rows, the
// counter). Issuing calls book() only after the output is finished, inside the write transaction
// that also checked the numbers, so a document is recorded exactly when it was issued and no two
// desks give out one number.
class DocumentJob {
public:
    virtual ~DocumentJob();
    // The documents, numbered from the counter as read now. Throws Refusal with the message for
    // the user when there is nothing to print. May be called again (inside the transaction) when
    // another desk took the numbers meanwhile; then it makes the same documents, renumbered.
    virtual QList<Document> build(DatabaseSession& session) = 0;
    // Whether the numbers of the last build are still free (called inside the transaction).
    virtual bool current(DatabaseSession& session);
    // Whether book() records anything at all (a blank receipt does not, nor does a letter).
    virtual bool books() const;
    // Records the documents of the last build; inside the caller's write transaction. Throws.
    virtual void book(DatabaseSession& session) = 0;
};

// A job of documents that are made once and recorded nowhere.
class PlainJob : public DocumentJob {
public:
    explicit PlainJob(QList<Document> documents) : m_documents(std::move(documents)) {}
    QList<Document> build(DatabaseSession&) override { return m_documents; }
    bool books() const override { return false; }
    void book(DatabaseSession&) override {}

private:
    QList<Document> m_documents;
};

namespace Issuing {
// Writes the job's documents as a PDF file (whole, under a temporary name, moved into place in the
// transaction that records them). Returns the number of sheets. A file that cannot be written
// records nothing and throws Refusal; a failed recording removes the file again.
int toPdf(DatabaseSession& session, DocumentJob& job, const QString& path, Progress& progress);
// Paints the job's documents onto a device whose painter is active (a printer cannot take back
// a page, so the documents are painted inside the transaction, after the numbers were checked):
// `finish` ends the output (QPainter::end() on a QPrinter; false: the output failed and nothing
// is recorded), then the job is recorded. Returns the number of sheets.
int toDevice(DatabaseSession& session, DocumentJob& job, QPagedPaintDevice& device, QPainter& painter,
             const std::function<bool()>& finish);
// The refusal to record documents while the database is open for viewing only; empty when
// recording is allowed.
QString bookingRefusal(DatabaseSession& session);
} // namespace Issuing
