/*
 * Tests ListFile, which reads and writes a plain list with one entry per line, and RecentList,
 * which keeps a bounded list of recent entries in such a file. Reading drops blank lines and
 * accepts CRLF, a BOM and CP1251. Writing produces UTF-8 with a newline after each entry.
 * RecentList shows its entries newest first but stores them oldest first, so the last line of the
 * file is the newest entry.
 */
#include "store/listfile.h"
#include "support/testsupport.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
QByteArray cp1251(const QString& text)
{
    QStringEncoder encoder("windows-1251");
    return encoder.encode(text);
}
} // namespace

class ListFileTest : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void writeIsUtf8AndReadsBack();
    void recent_data();
    void recent();

private:
    QTemporaryDir m_tmp;
};

void ListFileTest::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    // A line holding only spaces counts as blank and is dropped as well.
    QTest::newRow("blank lines dropped")
        << u"Ленина\n\n   \nМира\n"_s.toUtf8() << QStringList{u"Ленина"_s, u"Мира"_s};
    QTest::newRow("CRLF, last line without ending")
        << u"Наличные\r\nСбербанк\r\nПочта"_s.toUtf8()
        << QStringList{u"Наличные"_s, u"Сбербанк"_s, u"Почта"_s};
    QTest::newRow("UTF-8 BOM") << "\xEF\xBB\xBFKiev\nOdessa\n"_ba
                               << QStringList{u"Kiev"_s, u"Odessa"_s};
    QTest::newRow("CP1251 file of an older version")
        << cp1251(u"Иванов\r\nПетрова\r\n"_s) << QStringList{u"Иванов"_s, u"Петрова"_s};
}

void ListFileTest::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);

    const QString path = m_tmp.filePath(u"list.xxl"_s);
    TestSupport::writeFile(path, bytes);
    QCOMPARE(ListFile::read(path), expected);
}

void ListFileTest::writeIsUtf8AndReadsBack()
{
    const QString path = m_tmp.filePath(u"UO.xxl"_s);
    QVERIFY(ListFile::read(path).isEmpty());
    const QStringList streets{u"Ленина"_s, u"8 Марта"_s};
    QVERIFY(ListFile::write(path, streets));
    QCOMPARE(TestSupport::readFile(path), u"Ленина\n8 Марта\n"_s.toUtf8());
    QCOMPARE(ListFile::read(path), streets);
    // Writing into a folder that does not exist reports failure rather than creating the folder.
    QVERIFY(!ListFile::write(m_tmp.filePath(u"no such folder/UO.xxl"_s), streets));
}

void ListFileTest::recent_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("fileBefore"); // empty: no file
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("expected"); // newest first
    QTest::addColumn<QByteArray>("fileAfter"); // oldest first

    // With a limit of 4, the two oldest entries a and b fall out, and the file lists the survivors
    // oldest first.
    QTest::newRow("six additions keep the four newest")
        << 4 << QByteArray() << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}
        << QStringList{u"f"_s, u"e"_s, u"d"_s, u"c"_s} << "c\nd\ne\nf\n"_ba;
    // Adding b a second time removes its older place, so only three distinct entries remain.
    QTest::newRow("repeated entry moves to the front")
        << 4 << QByteArray() << QStringList{u"a"_s, u"b"_s, u"c"_s, u"b"_s}
        << QStringList{u"b"_s, u"c"_s, u"a"_s} << "a\nc\nb\n"_ba;
    QTest::newRow("older file: newest entry is its last line")
        << 10 << u"Иванов\nПетров\n"_s.toUtf8() << QStringList{}
        << QStringList{u"Петров"_s, u"Иванов"_s} << u"Иванов\nПетров\n"_s.toUtf8();
    QTest::newRow("entry from the file moves to the front")
        << 4 << "/db/a\n/db/b\n/db/c\n"_ba << QStringList{u"/db/a"_s}
        << QStringList{u"/db/a"_s, u"/db/c"_s, u"/db/b"_s} << "/db/b\n/db/c\n/db/a\n"_ba;
    // With a limit of 2, the file's newest line z survives beside the new w, while x and y are
    // dropped.
    QTest::newRow("longer file is cut to the limit")
        << 2 << "x\ny\nz\n"_ba << QStringList{u"w"_s} << QStringList{u"w"_s, u"z"_s} << "z\nw\n"_ba;
    // Entries are compared with case, so both spellings are kept.
    QTest::newRow("entries differing in case are different")
        << 4 << QByteArray() << QStringList{u"Иванов"_s, u"иванов"_s}
        << QStringList{u"иванов"_s, u"Иванов"_s} << u"Иванов\nиванов\n"_s.toUtf8();
}

void ListFileTest::recent()
{
    QFETCH(int, limit);
    QFETCH(QByteArray, fileBefore);
    QFETCH(QStringList, added);
    QFETCH(QStringList, expected);
    QFETCH(QByteArray, fileAfter);

    const QString path = m_tmp.filePath(u"Menu.cfg"_s);
    // Every row uses the same file name, so the previous row's file is removed first; an empty
    // fileBefore then really means no file at all.
    QFile::remove(path);
    if (!fileBefore.isEmpty())
        TestSupport::writeFile(path, fileBefore);

    RecentList list(path, limit);
    list.load();
    for (const QString& entry : added)
        list.add(entry);
    QCOMPARE(list.entries(), expected);
    QVERIFY(list.save());
    QCOMPARE(TestSupport::readFile(path), fileAfter);

    // A second list loaded from the saved file must show the same order, which proves that save
    // and load agree on direction.
    RecentList reloaded(path, limit);
    reloaded.load();
    QCOMPARE(reloaded.entries(), expected);
}

QTEST_GUILESS_MAIN(ListFileTest)
#include "tst_listfile.moc"
