// Receipts on a large database: a month's receipts for every client into one PDF next to
// QTextDocument drawing the same number of pages from one fixed HTML string in the same run; the
// bookkeeping of that run next to the plain INSERT … SELECT into plateg and the counter UPDATE;
// one receipt made ready for the preview.
//
//   bench-documents --home DIR --month M --year Y [--runs N] [--clients N]     (M: 1 … 12)
//
// DIR holds a copy of the database made by `tarvena-cli --home DIR demo --clients 50000 --years 5`;
// the run records documents in it (a copy, then) and takes them out again.
#include "accounting/months.h"
#include "benchclock.h"
#include "benchsetup.h"
#include "common/progress.h"
#include "documents/documentcounter.h"
#include "documents/receipts.h"
#include "documents/renderer.h"
#include "documents/templates.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/statement.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
// The same number of pages drawn by QTextDocument from one fixed HTML string (parsed and laid out
// for every page, as each receipt is), with the same image, onto the same kind of PDF.
QByteArray fixedPages(const Document& sample, int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageLayout(Renderer::pageLayout());
    writer.setResolution(300);
    QPainter painter(&writer);
    const double scale = writer.logicalDpiX() / 96.0;
    const QSizeF page(writer.width() / scale, writer.height() / scale);
    const QString html = sample.pages.first();
    for (int i = 0; i < pages; ++i) {
        if (i)
            writer.newPage();
        QTextDocument doc;
        for (auto it = sample.images.constBegin(); it != sample.images.constEnd(); ++it)
            doc.addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
        doc.setHtml(html);
        doc.setPageSize(page);
        painter.save();
        painter.scale(scale, scale);
        doc.drawContents(&painter, QRectF(QPointF(), page));
        painter.restore();
    }
    painter.end();
    return bytes;
}

void print(const char* what, double ms, double plainMs, const QString& extra = {})
{
    std::printf("%-48s %10.1f ms   plain %10.1f ms   ratio %5.2f  %s\n", what, ms, plainMs, plainMs > 0 ? ms / plainMs : 0.0,
                qPrintable(extra));
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QCommandLineOption monthOption(u"month"_s, u"month 1-12"_s, u"M"_s, u"11"_s);
    const QCommandLineOption yearOption(u"year"_s, u"year"_s, u"Y"_s);
    const QCommandLineOption clientsOption(u"clients"_s, u"at most this many clients"_s, u"N"_s, u"0"_s);
    const BenchSetup setup(app, 20, {monthOption, yearOption, clientsOption});
    const QString folder = setup.folder();
    Templates::ensureShipped(folder);
    auto session = setup.open();
    Database& db = session->db();
    const Period period{setup.value(yearOption).isEmpty() ? QDate::currentDate().year() : setup.value(yearOption).toInt(),
                        setup.value(monthOption).toInt()};
    QList<int> clients;
    {
        const int limit = setup.value(clientsOption).toInt();
        Statement q(db, u"SELECT Numba FROM VevoR ORDER BY Numba"_s);
        while (q.next() && (limit <= 0 || clients.size() < limit))
            clients << q.toInt(0);
    }
    std::printf("%lld clients, %d-%02d\n", qlonglong(clients.size()), period.year, period.month);

    // 1. The month's receipts into one PDF: documents made, then painted.
    Receipts::Request request;
    request.source = Receipts::Source::Charge;
    request.form = Receipts::Form::Receipt;
    request.period = period;
    auto job = Receipts::run(*session, clients, request, Progress::none());
    QElapsedTimer t;
    t.start();
    const QList<Document> documents = job->build(*session);
    const double buildMs = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    int sheets = 0;
    const QByteArray pdf = Renderer::pdf(documents, &sheets);
    const double paintMs = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    const QByteArray plain = fixedPages(documents.first(), sheets);
    const double plainMs = double(t.nsecsElapsed()) / 1e6;
    print("receipts made (values, templates, QR codes)", buildMs, 0, u"%1 documents"_s.arg(documents.size()));
    print("receipts painted into one PDF", paintMs, plainMs,
          u"%1 pages, %2 pages/s, %3 MB"_s.arg(sheets).arg(sheets * 1000.0 / paintMs, 0, 'f', 0).arg(pdf.size() / 1e6, 0, 'f', 1));
    print("made and painted, pages/s", buildMs + paintMs, plainMs,
          u"%1 pages/s"_s.arg(sheets * 1000.0 / (buildMs + paintMs), 0, 'f', 0));

    // 2. Its bookkeeping commit, next to the plain statements doing the same rows.
    const int counterBefore = DocumentCounter::next(db, period.year);
    const int plategBefore = db.scalar(u"SELECT max(kluch) FROM plateg"_s).toInt();
    t.restart();
    {
        Transaction tr(db, u"bench"_s);
        job->book(*session);
        tr.commit();
    }
    const double bookMs = double(t.nsecsElapsed()) / 1e6;
    const int booked = db.scalar(u"SELECT count(*) FROM plateg WHERE kluch > ?"_s, {plategBefore}).toInt();
    db.exec(u"DELETE FROM plateg WHERE kluch > ?"_s, {plategBefore});
    DocumentCounter::set(db, period.year, counterBefore);
    t.restart();
    {
        Transaction tr(db, u"bench plain"_s);
        db.exec(u"INSERT INTO plateg (Numpp, nomerpp, godpp, naznp, mespp, ospp, dopp, penipp) "
                "SELECT Numer, ? + kluch, god, naznn, mes, Os, Dop, Peni FROM Nach WHERE god = ? AND mes = ?"_s,
                {counterBefore, period.year, Months::name(period.month)});
        db.exec(u"UPDATE nastr SET intznach = ? WHERE param = ?"_s, {counterBefore + booked, QString::number(period.year)});
        tr.commit();
    }
    const double plainBookMs = double(t.nsecsElapsed()) / 1e6;
    db.exec(u"DELETE FROM plateg WHERE kluch > ?"_s, {plategBefore});
    DocumentCounter::set(db, period.year, counterBefore);
    print("bookkeeping commit", bookMs, plainBookMs, u"%1 rows"_s.arg(booked));

    // 3. One receipt ready for the preview: made and painted.
    const int client = job->issued().isEmpty() ? clients.first() : job->issued().first().client;
    const double oneMs = medianMs(setup.runs(), [&] {
        auto one = Receipts::single(*session, client, request);
        Renderer::pdf(one->build(*session));
    });
    const double onePlainMs = medianMs(setup.runs(), [&] { fixedPages(documents.first(), 1); });
    print("one receipt to preview", oneMs, onePlainMs);
    return 0;
}
