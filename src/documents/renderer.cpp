/*
 * Lays out the HTML pages of documents with QTextDocument at 96 units per inch and paints them
 * sheet by sheet on a paged device, scaled to its resolution. eachSheet turns each HTML page into
 * one or more sheets and hands each to a callback; add() supplies the device side (new page,
 * scale, save and restore) and counts sheets across calls. pdf() and toPdf() drive one Renderer
 * over a QPdfWriter writing into memory. PendingFile writes bytes to a hidden file beside the
 * target and renames it into place on commit, so the target is only replaced by a complete file.
 */
#include "documents/renderer.h"

#include "common/errors.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>

namespace {
// The unit QTextDocument lays out in; add() scales it by the device's dots per inch over this
// value.
constexpr double LayoutDpi = 96.0;

QFont defaultFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(9);
    return font;
}
} // namespace

Renderer::Renderer(QPagedPaintDevice& device, QPainter& painter) : m_device(device), m_painter(painter) {}

QPageLayout Renderer::pageLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                       QPageLayout::Millimeter);
}

QSizeF Renderer::layoutPage(const QPagedPaintDevice& device)
{
    // The device's paintable size converted to layout units; e.g. 2244 device pixels across at 300
    // dpi give 2244 × 96 / 300 ≈ 718 units.
    return QSizeF(device.width() * LayoutDpi / device.logicalDpiX(), device.height() * LayoutDpi / device.logicalDpiY());
}

void Renderer::eachSheet(const Document& document, const QSizeF& page,
                         const std::function<void(const std::function<void(QPainter&)>&)>& sheet)
{
    // The running header takes a strip of the sheet; the pages flow in what is left.
    const bool header = !document.runningHeader.isEmpty();
    // 24 layout units are a quarter of an inch; the header text is drawn in the upper three
    // quarters of it (18 units).
    const double headerHeight = header ? 24.0 : 0.0;
    const QSizeF body(page.width(), page.height() - headerHeight);
    int sheetNumber = 0;
    // Each HTML page gets its own QTextDocument, so it always starts a new sheet and may overflow
    // onto several; sheetNumber keeps counting across all of them for the header.
    for (const QString& html : document.pages) {
        QTextDocument text;
        text.setDefaultFont(defaultFont());
        text.setDocumentMargin(0);
        // Images are registered under their key as URL before setHtml, so the HTML's image
        // references resolve to them.
        for (auto it = document.images.constBegin(); it != document.images.constEnd(); ++it)
            text.addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
        text.setHtml(html);
        text.setPageSize(body);
        const int count = text.pageCount();
        for (int p = 0; p < count; ++p) {
            ++sheetNumber;
            // The lambda captures `text` and `p` by reference, so the sheet callback must draw
            // before it returns, as add() does.
            sheet([&](QPainter& painter) {
                if (header) {
                    // The painter works in layout units (96 per inch), so the size is given in them.
                    QFont font = defaultFont();
                    // 9 pt at 96 units per inch: 9 × 96 / 72 = 12 pixels.
                    font.setPixelSize(qRound(font.pointSizeF() * LayoutDpi / 72.0));
                    font.setItalic(true);
                    painter.setFont(font);
                    const QRectF strip(0, 0, body.width(), headerHeight * 0.75);
                    painter.drawText(strip, Qt::AlignLeft | Qt::AlignVCenter, document.runningHeader);
                    painter.drawText(strip, Qt::AlignRight | Qt::AlignVCenter,
                                     QStringLiteral("Страница ") + QString::number(sheetNumber));
                    painter.translate(0, headerHeight);
                }
                // Moves page p of the laid-out text up to the top of the body and clips to that
                // slice; e.g. p = 2 shows the text from 2 × body height to 3 × body height.
                painter.translate(0, -p * body.height());
                QAbstractTextDocumentLayout::PaintContext context;
                context.clip = QRectF(0, p * body.height(), body.width(), body.height());
                painter.setClipRect(context.clip);
                text.documentLayout()->draw(&painter, context);
            });
        }
    }
}

int Renderer::add(const Document& document)
{
    // Maps layout units onto device dots; at 300 dpi both factors are 300 / 96 = 3.125.
    const double scaleX = m_device.logicalDpiX() / LayoutDpi;
    const double scaleY = m_device.logicalDpiY() / LayoutDpi;
    int painted = 0;
    eachSheet(document, layoutPage(m_device), [&](const std::function<void(QPainter&)>& draw) {
        // m_sheets counts over every add() on this Renderer, so only the very first sheet reuses
        // the device's current page.
        if (m_sheets > 0)
            m_device.newPage();
        // save/restore undoes this sheet's scale, translations and clip before the next sheet.
        m_painter.save();
        m_painter.scale(scaleX, scaleY);
        draw(m_painter);
        m_painter.restore();
        ++m_sheets;
        ++painted;
    });
    return painted;
}

QByteArray Renderer::pdf(const QList<Document>& documents, int* sheets)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    int count = 0;
    {
        // The writer lives in this block so that it is destroyed, finishing the PDF in the buffer,
        // before the bytes are returned.
        QPdfWriter writer(&buffer);
        writer.setPageLayout(pageLayout());
        // 300 dots per inch; add() then scales layout units by 3.125.
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("Tarvena"));
        // The PDF takes the first document's title; with an empty list the title stays unset.
        if (!documents.isEmpty())
            writer.setTitle(documents.first().title);
        QPainter painter(&writer);
        Renderer renderer(writer, painter);
        for (const Document& d : documents)
            renderer.add(d);
        count = renderer.sheets();
        // The painter must end while the writer it paints on still exists.
        painter.end();
    }
    if (sheets)
        *sheets = count;
    return bytes;
}

int Renderer::toPdf(const QList<Document>& documents, const QString& path)
{
    int sheets = 0;
    // The whole PDF is made in memory first, so a failure there leaves the target untouched; if
    // commit throws, PendingFile's destructor removes the temporary file.
    PendingFile file(path, pdf(documents, &sheets));
    file.commit();
    return sheets;
}

// The path is made absolute so the temporary name and the rename refer to the same folder whatever
// the working directory.
PendingFile::PendingFile(const QString& path, const QByteArray& bytes) : m_path(QFileInfo(path).absoluteFilePath())
{
    const QFileInfo info(m_path);
    if (info.isDir())
        throw Refusal(writeFailure(path));
    // A hidden sibling, e.g. "/out/.r.pdf.part" for "/out/r.pdf"; being in the same folder keeps
    // the rename on one file system.
    m_temporary = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
    rewrite(bytes);
}

// An uncommitted file is removed, also when an exception unwinds past the object.
PendingFile::~PendingFile()
{
    if (!m_committed)
        QFile::remove(m_temporary);
}

void PendingFile::rewrite(const QByteArray& bytes)
{
    QFile out(m_temporary);
    // Opening, writing every byte and flushing must all succeed; a short write counts as a
    // failure.
    const bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size()
        && out.flush() && out.error() == QFileDevice::NoError;
    out.close();
    // close() can still report a write error, so the error is checked again after it; the partial
    // file is removed before throwing.
    if (!ok || out.error() != QFileDevice::NoError) {
        QFile::remove(m_temporary);
        throw Refusal(writeFailure(m_path));
    }
}

void PendingFile::commit()
{
    // rename() replaces an existing file in one step, so a reader never sees half a document.
    if (std::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_path).constData()) != 0)
        throw Refusal(writeFailure(m_path));
    m_committed = true;
}

void PendingFile::withdraw()
{
    // After a commit the temporary name no longer exists, so the file moved into place is removed;
    // marking it committed keeps the destructor from acting again.
    if (m_committed)
        QFile::remove(m_path);
    m_committed = true;
}

// Also used by WordDocument::save for the same message; the path is shown with native separators.
QString PendingFile::writeFailure(const QString& path)
{
    return QString::fromUtf16(u"Не удалось записать файл ") + QDir::toNativeSeparators(path)
        + QString::fromUtf16(u". Проверьте, что папка существует, доступна для записи и на диске есть место.");
}
