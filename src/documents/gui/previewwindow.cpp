/*
 * Builds the documents of a job, shows them in a modal preview and issues them to a printer or a
 * PDF file. The constructor builds the job once into m_documents, and paint draws those documents
 * through Renderer each time QPrintPreviewWidget regenerates its pages on its own
 * screen-resolution printer. print and printDirectly both go through printOn, which checks the
 * booking refusal, sets the page layout, applies the test hook, optionally runs the printer dialog
 * and hands the painter to Issuing::toDevice. saveAsPdf hands the job to Issuing::toPdf, and
 * present picks the direct path or the window and reports whether anything was issued.
 */
#include "documents/gui/previewwindow.h"

#include "common/errors.h"
#include "common/prompter.h"
#include "common/progress.h"
#include "documents/documentkeys.h"
#include "documents/issuing.h"
#include "documents/renderer.h"
#include "store/settings.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

bool showPrinterDialog(const QString& programFolder)
{
    // The option is read from the file on each print, so a change made in the settings window
    // counts for the next print without a restart.
    return SettingsFile(programFolder + QStringLiteral("Tarvena.ini")).get(DocKeys::ShowPrinterDialog);
}

// Prints the job on the printer: the printer dialog first when asked for (cancelled: nothing is
// printed or recorded); the pages go out and are recorded in one go by Issuing.
bool printOn(QPrinter& printer, DatabaseSession& session, Prompter& prompter, DocumentJob& job, bool askPrinter,
             QWidget* parent)
{
    // Refused before the printer starts a job that could not be recorded.
    const QString refusal = job.books() ? Issuing::bookingRefusal(session) : QString();
    if (!refusal.isEmpty()) {
        prompter.error(refusal);
        return false;
    }
    // The hook runs after the layout is set, so whatever it changes on the printer, including the
    // layout, wins.
    printer.setPageLayout(Renderer::pageLayout());
    if (PreviewWindow::hooks().setupPrinter)
        PreviewWindow::hooks().setupPrinter(printer);
    // Without the dialog the job goes to the printer the QPrinter starts with, the system's
    // default one.
    if (askPrinter) {
        QPrintDialog dialog(&printer, parent);
        dialog.setObjectName(QStringLiteral("printerDialog"));
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    QPainter painter;
    // Failing here means Issuing was never called, so nothing has been recorded and only the
    // message is needed.
    if (!painter.begin(&printer)) {
        prompter.error(QStringLiteral("Не удалось начать печать на принтере ") + printer.printerName()
                       + QStringLiteral(": документы не напечатаны."));
        return false;
    }
    try {
        // Issuing is given the ending of the painter as the step that closes the print job, so
        // finishing the output is part of what it records; the lambda's result tells whether that
        // ending succeeded.
        Issuing::toDevice(session, job, printer, painter, [&] { return painter.end(); });
        return true;
    } catch (const TarvenaError& e) {
        // Whatever reached the printer is taken back; nothing was recorded.
        if (painter.isActive()) {
            // Aborting before ending the painter discards the spooled pages instead of sending
            // them to the printer.
            printer.abort();
            painter.end();
        }
        prompter.failed(e);
        return false;
    }
}

} // namespace

PreviewWindow::Hooks& PreviewWindow::hooks()
{
    // One instance for the whole program; members left unset mean the real printer setup and the
    // file dialog are used.
    static Hooks h;
    return h;
}

PreviewWindow::PreviewWindow(DatabaseSession& session, Prompter& prompter, DocumentJob& job,
                             const QString& programFolder, QWidget* parent)
    : QDialog(parent), m_session(session), m_prompter(prompter), m_job(job), m_programFolder(programFolder)
{
    // Built once: a throw leaves the constructor, and present catches it; later repaints and zooms
    // reuse these documents instead of rebuilding the job.
    m_documents = m_job.build(m_session);
    setObjectName(QStringLiteral("preview"));
    // The title also names the print job and the proposed PDF file.
    setWindowTitle(m_documents.isEmpty() ? QStringLiteral("Просмотр") : m_documents.first().title);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    // Owned by the window and deleted in the destructor, not through a Qt parent.
    m_previewPrinter = new QPrinter(QPrinter::ScreenResolution);
    m_previewPrinter->setPageLayout(Renderer::pageLayout());
    m_view = new QPrintPreviewWidget(m_previewPrinter, this);
    // Each regeneration of the preview asks paint to draw all documents again onto the widget's
    // printer.
    connect(m_view, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) { paint(printer); });

    auto* bar = new QHBoxLayout;
    // No button is auto-default, so Enter presses only the one made default, "Печать".
    auto add = [&](const QString& text, const QString& name, auto slot) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        bar->addWidget(b);
        return b;
    };
    add(QStringLiteral("Печать"), QStringLiteral("print"), [this] { print(); })->setDefault(true);
    add(QStringLiteral("PDF"), QStringLiteral("pdf"), [this] { saveAsPdf(); });
    bar->addSpacing(16);
    add(QStringLiteral("По ширине"), QStringLiteral("fitWidth"), [this] { m_view->fitToWidth(); });
    add(QStringLiteral("Страница целиком"), QStringLiteral("fitPage"), [this] { m_view->fitInView(); });
    add(QStringLiteral("+"), QStringLiteral("zoomIn"), [this] { m_view->zoomIn(); });
    add(QStringLiteral("−"), QStringLiteral("zoomOut"), [this] { m_view->zoomOut(); });
    add(QStringLiteral("<"), QStringLiteral("previousPage"), [this] { m_view->setCurrentPage(m_view->currentPage() - 1); });
    add(QStringLiteral(">"), QStringLiteral("nextPage"), [this] { m_view->setCurrentPage(m_view->currentPage() + 1); });
    m_pages = new QLabel(this);
    m_pages->setObjectName(QStringLiteral("pages"));
    bar->addWidget(m_pages);
    bar->addStretch(1);
    add(QStringLiteral("Закрыть"), QStringLiteral("close"), [this] { reject(); });
    // Keeps the "page N of M" label current after every regeneration or page change.
    connect(m_view, &QPrintPreviewWidget::previewChanged, this, [this] {
        m_pages->setText(QStringLiteral("Страница %1 из %2").arg(m_view->currentPage()).arg(m_view->pageCount()));
    });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_view, 1);
    resize(900, 1000);
    // Generates the pages once before the window is shown, so the label and the fit to width have
    // pages to work on.
    m_view->updatePreview();
    m_view->fitToWidth();
}

// The view is a child of the window and would otherwise be destroyed after this body, when the
// printer it draws on is already gone; deleting it first keeps the printer alive for the view's
// whole life.
PreviewWindow::~PreviewWindow()
{
    delete m_view;
    delete m_previewPrinter;
}

void PreviewWindow::paint(QPrinter* printer)
{
    QPainter painter(printer);
    Renderer renderer(*printer, painter);
    for (const Document& d : std::as_const(m_documents))
        renderer.add(d);
}

int PreviewWindow::pageCount() const { return m_view->pageCount(); }

bool PreviewWindow::print()
{
    // A fresh high-resolution printer for each print, separate from the screen-resolution one the
    // preview draws on.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(windowTitle());
    if (!printOn(printer, m_session, m_prompter, m_job, showPrinterDialog(m_programFolder), this))
        return false;
    // Marked issued only after printOn succeeded; present reads the flag once exec returns.
    m_issued = true;
    accept();
    return true;
}

bool PreviewWindow::saveAsPdf()
{
    // Proposes the window title in the home folder: a title "Договор" proposes "Договор.pdf"
    // there.
    const QString proposed = QDir::homePath() + u'/' + windowTitle() + QStringLiteral(".pdf");
    const QString path = hooks().pdfPath
                             ? hooks().pdfPath(proposed)
                             : QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить в PDF"), proposed,
                                                            QStringLiteral("Файлы PDF (*.pdf)"));
    if (path.isEmpty())
        return false;
    try {
        // The file is written and the job recorded by Issuing; no progress is shown for it.
        Issuing::toPdf(m_session, m_job, path, Progress::none());
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
        return false;
    }
    m_issued = true;
    accept();
    return true;
}

bool PreviewWindow::printDirectly(DatabaseSession& session, Prompter& prompter, DocumentJob& job,
                                  const QString& programFolder, QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    return printOn(printer, session, prompter, job, showPrinterDialog(programFolder), parent);
}

bool PreviewWindow::present(DatabaseSession& session, Prompter& prompter, DocumentJob& job,
                            const QString& programFolder, bool withoutPreview, QWidget* parent)
{
    // The direct path opens no window; its refusals and failures are told inside printOn.
    if (withoutPreview)
        return printDirectly(session, prompter, job, programFolder, parent);
    // Catches what the job's build throws in the constructor; failures of printing or saving are
    // already told by print and saveAsPdf.
    try {
        PreviewWindow window(session, prompter, job, programFolder, parent);
        window.exec();
        return window.issued();
    } catch (const TarvenaError& e) {
        prompter.failed(e);
        return false;
    }
}
