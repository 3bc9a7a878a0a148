// Issuing numbered documents: the numbers come from the year's counter, are checked again in the
// one write transaction that finishes the output, and are recorded only when the output exists.
#include "documenttest.h"

#include "common/errors.h"
#include "common/progress.h"
#include "documents/documentcounter.h"
#include "documents/issuing.h"
#include "documents/renderer.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {
// Numbered notes for clients 1…n of one year: a plateg row each.
class NumberedJob : public DocumentJob {
public:
    // The job makes m_count numbered documents for year m_year. m_first stays 0 until build reads
    // the counter.
    NumberedJob(int count, int year) : m_count(count), m_year(year) {}
    // This hook runs inside the first build only, just before the documents are returned. A test
    // can use it to move the counter between painting and the check that follows.
    std::function<void()> afterFirstBuild;
    // Counts calls to build. A value of 2 after one toPdf means the documents were painted a
    // second time.
    int builds = 0;

    // Takes the year's next number as m_first and numbers the documents consecutively from it:
    // with the counter at 15 and a count of 3, the texts say 15, 16 and 17. Building never moves
    // the counter; only book does.
    QList<Document> build(DatabaseSession& s) override
    {
        m_first = DocumentCounter::next(s.db(), m_year);
        QList<Document> docs;
        for (int i = 0; i < m_count; ++i)
            docs.append({u"Квитанция"_s, {u"<p>Receipt number %1 of %2</p>"_s.arg(m_first + i).arg(m_year)}, {}, {}});
        // The pre-increment makes builds equal 1 only on the first call, so a rebuild never fires
        // the hook again and the counter is moved just once.
        if (++builds == 1 && afterFirstBuild)
            afterFirstBuild();
        return docs;
    }
    // The painted numbers remain valid only while the counter still offers m_first. Once another
    // connection moves it, this returns false.
    bool current(DatabaseSession& s) override { return DocumentCounter::next(s.db(), m_year) == m_first; }
    // Writes one plateg row per document, with Numpp running from 1 to m_count, and then moves the
    // counter past the last number. With m_first 15 and count 3, advancePast receives 17 and next
    // then gives 18.
    void book(DatabaseSession& s) override
    {
        for (int i = 0; i < m_count; ++i)
            s.db().exec(u"INSERT INTO plateg (Numpp, nomerpp, godpp) VALUES (?, ?, ?)"_s, {i + 1, m_first + i, m_year});
        DocumentCounter::advancePast(s.db(), m_year, m_first + m_count - 1);
    }

private:
    int m_count;
    int m_year;
    int m_first = 0;
};

// Each plateg row becomes "Numpp:nomerpp/godpp", ordered by its key kluch. Comparisons therefore
// check the order of insertion as well as the content.
QStringList booked(Database& db)
{
    QStringList out;
    QSqlQuery q = db.query(u"SELECT Numpp, nomerpp, godpp FROM plateg ORDER BY kluch"_s);
    while (q.next())
        out << u"%1:%2/%3"_s.arg(q.value(0).toInt()).arg(q.value(1).toInt()).arg(q.value(2).toInt());
    return out;
}
} // namespace

class TestIssuing : public QObject {
    Q_OBJECT
private slots:
    void pdfBooksWhatItShows();
    void movedCounterRenumbersInsideTheTransaction();
    void unwritableFileBooksNothing();
    void fullDiskBooksNothing();
    void deviceBooksOnlyWhenFinished();
    void viewOnlyRefusesBooking();
};

// Only the 2012 counter may move. The 2013 counter keeps its 40, and 2014, never set, starts at 1.
void TestIssuing::pdfBooksWhatItShows()
{
    Workplace w;
    auto s = w.open();
    DocumentCounter::set(s->db(), 2012, 15);
    DocumentCounter::set(s->db(), 2013, 40);
    NumberedJob job(3, 2012);
    const QString pdf = w.path() + u"/r.pdf"_s;
    // The file already exists, so a result of 3 pages shows that toPdf replaces it.
    TestSupport::writeFile(pdf, "old contents");
    QCOMPARE(Issuing::toPdf(*s, job, pdf, Progress::none()), 3);
    QCOMPARE(DocumentTest::pdfPages(pdf), 3);
    const QString text = DocumentTest::pdfText(pdf);
    for (int n : {15, 16, 17})
        QVERIFY2(text.contains(u"Receipt number %1 of 2012"_s.arg(n)), qPrintable(text));
    QCOMPARE(booked(s->db()), (QStringList{u"1:15/2012"_s, u"2:16/2012"_s, u"3:17/2012"_s}));
    QCOMPARE(DocumentCounter::next(s->db(), 2012), 18);
    QCOMPARE(DocumentCounter::next(s->db(), 2013), 40);
    QCOMPARE(DocumentCounter::next(s->db(), 2014), 1);
    // Hidden files are listed too. A single r.pdf means nothing else written during issuing is
    // left in the folder.
    QCOMPARE(QDir(w.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"r.pdf"_s});
}

void TestIssuing::movedCounterRenumbersInsideTheTransaction()
{
    Workplace w;
    auto s = w.open();
    DocumentCounter::set(s->db(), 2012, 15);
    NumberedJob job(2, 2012);
    // Another desk issues five documents while this one paints.
    job.afterFirstBuild = [&] {
        // A second connection on the same database file moves the counter to 20 after the first
        // build. current then fails, the job is rebuilt with 20 and 21, and the counter ends at
        // 22.
        auto other = Database::open(w.databasePath());
        other->exec(u"UPDATE nastr SET intznach = 20 WHERE param = '2012'"_s);
    };
    const QString pdf = w.path() + u"/r.pdf"_s;
    QCOMPARE(Issuing::toPdf(*s, job, pdf, Progress::none()), 2);
    // Exactly one rebuild: the second build sees the moved counter and the hook does not run
    // again.
    QCOMPARE(job.builds, 2);
    const QString text = DocumentTest::pdfText(pdf);
    QVERIFY2(text.contains(u"Receipt number 20"_s) && text.contains(u"Receipt number 21"_s), qPrintable(text));
    QVERIFY(!text.contains(u"Receipt number 15"_s));
    QCOMPARE(booked(s->db()), (QStringList{u"1:20/2012"_s, u"2:21/2012"_s}));
    QCOMPARE(DocumentCounter::next(s->db(), 2012), 22);
}

void TestIssuing::unwritableFileBooksNothing()
{
    Workplace w;
    auto s = w.open();
    DocumentCounter::set(s->db(), 2012, 15);
    // Two paths that cannot take a file: one in a missing folder, and the workplace folder itself.
    // Each is tried with a fresh job, and each must refuse without a plateg row or a moved
    // counter.
    for (const QString& path : QStringList{w.path() + u"/no/such/folder/r.pdf"_s, w.path()}) {
        NumberedJob job(2, 2012);
        QVERIFY_THROWS_EXCEPTION(Refusal, Issuing::toPdf(*s, job, path, Progress::none()));
        QVERIFY(booked(s->db()).isEmpty());
        QCOMPARE(DocumentCounter::next(s->db(), 2012), 15);
    }
    // A job that throws while recording takes the file back.
    class FailingJob : public NumberedJob {
    public:
        using NumberedJob::NumberedJob;
        // Writes the rows and advances the counter before throwing. The checks below show that
        // both are undone and the file is removed.
        void book(DatabaseSession& s) override
        {
            NumberedJob::book(s);
            throw Refusal(u"Номер платежки не занесен в базу!"_s);
        }
    } failing(2, 2012);
    const QString pdf = w.path() + u"/r.pdf"_s;
    QVERIFY_THROWS_EXCEPTION(Refusal, Issuing::toPdf(*s, failing, pdf, Progress::none()));
    QVERIFY(!QFile::exists(pdf));
    QVERIFY(booked(s->db()).isEmpty());
    QCOMPARE(DocumentCounter::next(s->db(), 2012), 15);
}

void TestIssuing::fullDiskBooksNothing()
{
    Workplace w;
    auto s = w.open();
    DocumentCounter::set(s->db(), 2012, 15);
    NumberedJob job(400, 2012);
    const QString pdf = w.path() + u"/r.pdf"_s;
    // The disk fills up: no file may grow beyond the database's size and a little more.
    const rlim_t limit = rlim_t(QFileInfo(w.databasePath()).size() + 16384);
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Without ignoring SIGXFSZ, exceeding RLIMIT_FSIZE would end the process. With it ignored, the
    // write fails with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = limit;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        Issuing::toPdf(*s, job, pdf, Progress::none());
    } catch (const TarvenaError& e) {
        message = e.message();
    }
    // The old limit is restored before any check, so a failing check cannot leave the process
    // capped.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
    QVERIFY2(message.contains(u"Не удалось записать файл"_s), qPrintable(message));
    QVERIFY(!QFile::exists(pdf));
    // Not even a partial or temporary file may remain.
    QCOMPARE(QDir(w.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    QVERIFY(booked(s->db()).isEmpty());
    QCOMPARE(DocumentCounter::next(s->db(), 2012), 15);
}

void TestIssuing::deviceBooksOnlyWhenFinished()
{
    Workplace w;
    auto s = w.open();
    DocumentCounter::set(s->db(), 2012, 15);
    // The failing pass runs first. Getting 15 and 16 on the second pass then proves that the first
    // pass booked nothing.
    for (bool succeeds : {false, true}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        NumberedJob job(2, 2012);
        // The painter is ended first so that bytes holds the whole PDF. The lambda reports success
        // only on the second pass.
        auto finish = [&] { return painter.end() && succeeds; };
        if (succeeds) {
            QCOMPARE(Issuing::toDevice(*s, job, writer, painter, finish), 2);
            QCOMPARE(booked(s->db()), (QStringList{u"1:15/2012"_s, u"2:16/2012"_s}));
            QCOMPARE(DocumentCounter::next(s->db(), 2012), 17);
            const QString pdf = w.path() + u"/device.pdf"_s;
            // Writing the buffer to a file lets pdfText read back what was painted.
            TestSupport::writeFile(pdf, bytes);
            QVERIFY2(DocumentTest::pdfText(pdf).contains(u"Receipt number 16"_s), qPrintable(DocumentTest::pdfText(pdf) + QString::number(bytes.size())));
        } else {
            QVERIFY_THROWS_EXCEPTION(Refusal, Issuing::toDevice(*s, job, writer, painter, finish));
            QVERIFY(booked(s->db()).isEmpty());
            QCOMPARE(DocumentCounter::next(s->db(), 2012), 15);
        }
    }
}

void TestIssuing::viewOnlyRefusesBooking()
{
    Workplace w;
    {
        auto s = w.open();
        DocumentCounter::set(s->db(), 2012, 15);
    }
    SessionOptions options;
    options.programFolder = w.home();
    options.viewOnly = true;
    // With viewOnly set, a job that books must be refused with a message that the base is for
    // viewing only.
    auto s = DatabaseSession::open(w.databasePath(), options);
    NumberedJob job(1, 2012);
    const QString pdf = w.path() + u"/r.pdf"_s;
    try {
        Issuing::toPdf(*s, job, pdf, Progress::none());
        QFAIL("booked in a view-only session");
    } catch (const Refusal& e) {
        QVERIFY(e.message().contains(u"только для просмотра"_s));
    }
    QVERIFY(!QFile::exists(pdf));
    // Documents that record nothing are printed all the same.
    PlainJob letter({{u"Письмо"_s, {u"<p>Hello</p>"_s}, {}, {}}});
    // A PlainJob issues its page in the view-only session, and the counter stays at 15.
    QCOMPARE(Issuing::toPdf(*s, letter, pdf, Progress::none()), 1);
    QCOMPARE(DocumentCounter::next(s->db(), 2012), 15);
}

DOCUMENT_TEST_MAIN(TestIssuing)
#include "tst_issuing.moc"
