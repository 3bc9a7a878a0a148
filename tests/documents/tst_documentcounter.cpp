// The next payment document number of a year, as the settings window and the printing commands
// read and store it, on a real database.
#include "common/errors.h"
#include "documents/documentcounter.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

class TestDocumentCounter : public QObject {
    Q_OBJECT
private slots:
    void eachYearHasItsOwnNumber();
    void aNumberBelowOneStoresOne();
    void viewOnlyCopyStoresNothing();
};

void TestDocumentCounter::eachYearHasItsOwnNumber()
{
    Workplace place;
    auto s = place.open();
    QCOMPARE(DocumentCounter::next(s->db(), 2026), 1); // none yet: the first document is 1
    DocumentCounter::setTyped(*s, 2026, 15);
    DocumentCounter::setTyped(*s, 2025, 7);
    DocumentCounter::setTyped(*s, 2026, 16);
    QCOMPARE(DocumentCounter::next(s->db(), 2026), 16);
    QCOMPARE(DocumentCounter::next(s->db(), 2025), 7);
    QCOMPARE(s->db().scalar(u"SELECT COUNT(*) FROM nastr WHERE param = '2026'"_s).toInt(), 1);
    // Another desk sees the stored number at once.
    auto other = place.open();
    QCOMPARE(DocumentCounter::next(other->db(), 2026), 16);
}

void TestDocumentCounter::aNumberBelowOneStoresOne()
{
    Workplace place;
    auto s = place.open();
    DocumentCounter::setTyped(*s, 2026, 0);
    QCOMPARE(DocumentCounter::next(s->db(), 2026), 1);
    DocumentCounter::setTyped(*s, 2026, -5);
    QCOMPARE(DocumentCounter::next(s->db(), 2026), 1);
}

void TestDocumentCounter::viewOnlyCopyStoresNothing()
{
    Workplace place;
    DocumentCounter::setTyped(*place.open(), 2026, 15);
    SessionOptions o;
    o.programFolder = place.home();
    o.viewOnly = true;
    auto viewer = DatabaseSession::open(place.databasePath(), o);
    QVERIFY_THROWS_EXCEPTION(Refusal, DocumentCounter::setTyped(*viewer, 2026, 99));
    QCOMPARE(DocumentCounter::next(viewer->db(), 2026), 15);
}

QTEST_GUILESS_MAIN(TestDocumentCounter)
#include "tst_documentcounter.moc"
