#pragma once

#include "documents/document.h"

#include <QDialog>
#include <functional>

class DatabaseSession;
class DocumentJob;
class Prompter;
class QLabel;
class QPrinter;
class QPrintPreviewWidget;
class QPushButton;

// The preview of documents with "Печать" and "PDF". A window of our own around
// QPrintPreviewWidget: the stock preview dialog asks for a printer before it shows anything.
// The pages shown carry the numbers the counter holds now; printing and saving go through
// Issuing, so a numbered document is recorded only when the printer dialog was accepted and the
// output finished, and closing the preview records nothing.
class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    // What the windows cannot ask a person in a test: where output goes.
    struct Hooks {
        // Called on every printer before output (a test points it at a PDF file).
        std::function<void(QPrinter&)> setupPrinter;
        // The file "PDF" writes; unset: a file dialog. Empty: cancelled.
        std::function<QString(const QString& proposed)> pdfPath;
    };
    static Hooks& hooks();

    // The documents of the job as they would be printed now. Throws what the job's build throws.
    PreviewWindow(DatabaseSession& session, Prompter& prompter, DocumentJob& job, const QString& programFolder,
                  QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // "Печать": the printer dialog first when "Показывать диалог принтера" is ticked. True when the
    // documents were printed (and recorded); the window then closes.
    bool print();
    // "PDF": the documents into a file chosen by the user. True when written (and recorded).
    bool saveAsPdf();
    int pageCount() const;
    QPrintPreviewWidget* view() const { return m_view; }
    bool issued() const { return m_issued; }

    // Shows the job in the preview (modal), or, when `withoutPreview`, sends it to the printer at
    // once (the printer dialog by the same option). A refusal of the job is shown to the user.
    // True when the documents were issued.
    static bool present(DatabaseSession& session, Prompter& prompter, DocumentJob& job,
                        const QString& programFolder, bool withoutPreview, QWidget* parent);
    // The documents to the printer without a preview. True when printed and recorded.
    static bool printDirectly(DatabaseSession& session, Prompter& prompter, DocumentJob& job,
                              const QString& programFolder, QWidget* parent);

private:
    void paint(QPrinter* printer);

    DatabaseSession& m_session;
    Prompter& m_prompter;
    DocumentJob& m_job;
    QString m_programFolder;
    QList<Document> m_documents;
    QPrinter* m_previewPrinter;
    QPrintPreviewWidget* m_view;
    QLabel* m_pages;
    bool m_issued = false;
};
