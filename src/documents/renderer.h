#pragma once

#include "documents/document.h"

#include <QByteArray>
#include <QList>
#include <QPageLayout>
#include <functional>

class QPagedPaintDevice;
class QPainter;

// Paints documents onto any paged device — a QPdfWriter here, a QPrinter or the preview's printer
// in the windows — one QTextDocument per page, laid out at 96 dots per inch and scaled to the
// device. The painter must be active on the device; the first page painted uses the device's
// current sheet, every further one starts a new sheet.
class Renderer {
public:
    Renderer(QPagedPaintDevice& device, QPainter& painter);
    // Paints the pages of a document; returns the number of sheets they took.
    int add(const Document& document);
    int sheets() const { return m_sheets; }

    // The page layout every document uses: A4 portrait, margins of 10 mm.
    static QPageLayout pageLayout();
    // A PDF of the documents, made in memory. Sets *sheets when given.
    static QByteArray pdf(const QList<Document>& documents, int* sheets = nullptr);
    // Writes the documents as a PDF file, replacing it only once the whole file is written.
    // Returns the number of sheets. Throws Refusal when the file cannot be written.
    static int toPdf(const QList<Document>& documents, const QString& path);

private:
    static QSizeF layoutPage(const QPagedPaintDevice& device);
    // Lays out each page of the document and hands every sheet to `paint` with the painter
    // already in layout units.
    static void eachSheet(const Document& document, const QSizeF& page,
                          const std::function<void(const std::function<void(QPainter&)>&)>& sheet);
    QPagedPaintDevice& m_device;
    QPainter& m_painter;
    int m_sheets = 0;
};

// Writes bytes into a file of the folder of `path` under a temporary name and moves it into place
// only on `commit`; a file left uncommitted is removed. A write failure (a full disk, a folder
// without the right to write) throws Refusal naming the file.
class PendingFile {
public:
    PendingFile(const QString& path, const QByteArray& bytes);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    // Writes other bytes in place of the first ones.
    void rewrite(const QByteArray& bytes);
    // Moves the file into place (replacing an existing one). Throws Refusal.
    void commit();
    // Takes back a committed file (the bookkeeping after it failed).
    void withdraw();
    static QString writeFailure(const QString& path);

private:
    QString m_path;
    QString m_temporary;
    bool m_committed = false;
};
