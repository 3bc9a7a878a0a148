/*
 * Tests IniFile, which reads and edits a settings file of bracketed sections holding key=value
 * lines. Section and key names match regardless of case, Cyrillic included. The data tables fix
 * how blanks, duplicate keys, comments, line endings, a BOM and older CP1251 files are handled on
 * both read and write. A write edits the file in place and keeps every unrelated line byte for
 * byte, and an IniFile opened before the write still sees the new value, so reads are not served
 * from a stale copy. The last tests show that a file which cannot be written, is too large, or is
 * not a regular file is left exactly as it was.
 */
#include "store/inifile.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
// Encodes text in the single-byte Windows Cyrillic code page, producing the kind of file an older
// version left behind, which IniFile must still decode.
QByteArray cp1251(const QString& text)
{
    QStringEncoder encoder("windows-1251");
    return encoder.encode(text);
}
} // namespace

class IniFileTest : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void readTyped_data();
    void readTyped();
    void missingFileGivesDefaultsAndIsCreatedByAWrite();
    void write_data();
    void write();
    void yesNoIsWrittenAsDigits();
    void erase_data();
    void erase();
    void failedWriteLeavesFile_data();
    void failedWriteLeavesFile();
    void unusableFileIsNeitherReadNorRewritten_data();
    void unusableFileIsNeitherReadNorRewritten();

private:
    // One temporary folder serves every test function and row; each test uses its own file name,
    // and the rows of one test overwrite the same file.
    QTemporaryDir m_tmp;
};

void IniFileTest::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    // The sentinel <default> is passed as the default to readString, so getting it back means the
    // key was not found, and contains must then be false.
    QTest::addColumn<QString>("expected"); // "<default>": the key is not there

    QTest::newRow("names in another case")
        << "[NASTR]\ncheckbox1=0\n"_ba << u"Nastr"_s << u"CheckBox1"_s << u"0"_s;
    QTest::newRow("cyrillic names in another case")
        << u"[Колонки]\nАбон=Абонентская плата\n"_s.toUtf8() << u"КОЛОНКИ"_s << u"абон"_s
        << u"Абонентская плата"_s;
    QTest::newRow("decimal comma kept")
        << "[Report]\nPeni=0,05\n"_ba << u"report"_s << u"peni"_s << u"0,05"_s;
    QTest::newRow("blanks around names and value")
        << "[ Nastr ]\n  Edit1 =  a  b  \n"_ba << u"Nastr"_s << u"Edit1"_s << u"a  b"_s;
    QTest::newRow("equals sign inside the value")
        << "[Zapros]\nvipoln=select * from VevoR where Numba=1\n"_ba << u"Zapros"_s << u"vipoln"_s
        << u"select * from VevoR where Numba=1"_s;
    // An empty value still counts as a present key, so the read returns an empty string rather
    // than the default.
    QTest::newRow("empty value is no default")
        << "[Nastr]\nvaluta=\n"_ba << u"Nastr"_s << u"valuta"_s << QString();
    QTest::newRow("first of duplicate keys")
        << "[Nastr]\nA=1\na=2\n"_ba << u"Nastr"_s << u"A"_s << u"1"_s;
    // The key Nastr exists only under [Put], and a section header is never taken for a key, so the
    // lookup in [Nastr] misses.
    QTest::newRow("same key in another section")
        << "[Put]\nNastr=/db\n[Nastr]\nY=1\n"_ba << u"Nastr"_s << u"Nastr"_s << u"<default>"_s;
    // A key line that comes before the first header belongs to no section and is ignored.
    QTest::newRow("key before any section")
        << "Nastr=x\n[Nastr]\n"_ba << u"Nastr"_s << u"Nastr"_s << u"<default>"_s;
    QTest::newRow("commented-out key")
        << "[Nastr]\n;A=1\n"_ba << u"Nastr"_s << u"A"_s << u"<default>"_s;
    QTest::newRow("CRLF line endings")
        << u"[Nastr]\r\nvaluta=руб\r\n"_s.toUtf8() << u"Nastr"_s << u"valuta"_s << u"руб"_s;
    QTest::newRow("UTF-8 BOM") << "\xEF\xBB\xBF[Nastr]\nX=1\n"_ba << u"Nastr"_s << u"X"_s << u"1"_s;
    QTest::newRow("CP1251 file of an older version")
        << cp1251(u"[Колонки]\r\nабон=Абонентская плата\r\n"_s) << u"колонки"_s << u"АБОН"_s
        << u"Абонентская плата"_s;
}

void IniFileTest::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    const QString path = m_tmp.filePath(u"read.ini"_s);
    TestSupport::writeFile(path, bytes);
    const IniFile ini(path);
    QCOMPARE(ini.readString(section, key, u"<default>"_s), expected);
    QCOMPARE(ini.contains(section, key), expected != u"<default>"_s);
}

void IniFileTest::readTyped_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("boolDefault");
    // readInt falls back to -1 for every value that is not a whole number, for example true or
    // 0,05.
    QTest::addColumn<int>("expectedInt"); // the default is -1
    QTest::addColumn<bool>("expectedBool");

    QTest::newRow("1") << u"1"_s << false << 1 << true;
    QTest::newRow("0") << u"0"_s << true << 0 << false;
    QTest::newRow("2") << u"2"_s << false << 2 << true;
    QTest::newRow("-7") << u"-7"_s << false << -7 << true;
    // readBool accepts nonzero and zero integers, true/false and yes/no in any case. Rows with
    // such a value pass the opposite default, so a pass proves the value itself was parsed. The
    // fraction, text and empty rows expect their own default back.
    QTest::newRow("true") << u"true"_s << false << -1 << true;
    QTest::newRow("False") << u"False"_s << true << -1 << false;
    QTest::newRow("yes") << u"yes"_s << false << -1 << true;
    QTest::newRow("No") << u"No"_s << true << -1 << false;
    QTest::newRow("fraction") << u"0,05"_s << true << -1 << true;
    QTest::newRow("text") << u"abc"_s << false << -1 << false;
    QTest::newRow("empty") << QString() << true << -1 << true;
}

void IniFileTest::readTyped()
{
    QFETCH(QString, value);
    QFETCH(bool, boolDefault);
    QFETCH(int, expectedInt);
    QFETCH(bool, expectedBool);

    const QString path = m_tmp.filePath(u"typed.ini"_s);
    TestSupport::writeFile(path, (u"[Nastr]\nX="_s + value + u'\n').toUtf8());
    const IniFile ini(path);
    QCOMPARE(ini.readInt(u"nastr"_s, u"x"_s, -1), expectedInt);
    QCOMPARE(ini.readBool(u"nastr"_s, u"x"_s, boolDefault), expectedBool);
}

void IniFileTest::missingFileGivesDefaultsAndIsCreatedByAWrite()
{
    const QString path = m_tmp.filePath(u"missing.ini"_s);
    IniFile ini(path);
    QCOMPARE(ini.readString(u"Nastr"_s, u"valuta"_s, u"111"_s), u"111"_s);
    QCOMPARE(ini.readInt(u"Nastr"_s, u"SpinEdit1"_s, 11), 11);
    QCOMPARE(ini.readBool(u"Nastr"_s, u"CheckBox1"_s, true), true);
    // A missing file reads as empty, and erasing from it reports success without creating the
    // file.
    QVERIFY(ini.sections().isEmpty());
    QVERIFY(ini.eraseSection(u"old"_s));
    QVERIFY(!QFile::exists(path));

    QVERIFY(ini.writeInt(u"Nastr"_s, u"SpinEdit1"_s, 14));
    // The first write creates the file holding just the new section and key, ending in a newline.
    QCOMPARE(TestSupport::readFile(path), "[Nastr]\nSpinEdit1=14\n"_ba);
}

void IniFileTest::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("readBack");

    // The comment, the non-setting line and the broken header must survive untouched. Only the
    // value changes: the existing key keeps its spelling Valuta, and the blanks around the equals
    // sign are dropped.
    QTest::newRow("existing key changes, the rest stays as it was")
        << u"; settings of the office\n[Nastr]\nA=1\nthis line is no setting\n[broken\n"
           u"Valuta = руб\n\n[Put]\nNastr=/db\n"_s.toUtf8()
        << u"NASTR"_s << u"valuta"_s << u"грн"_s
        << u"; settings of the office\n[Nastr]\nA=1\nthis line is no setting\n[broken\n"
           u"Valuta=грн\n\n[Put]\nNastr=/db\n"_s.toUtf8()
        << u"грн"_s;
    // The new key goes after the last key of [Nastr], ahead of the blank line that separated it
    // from [Put].
    QTest::newRow("new key at the end of its section")
        << "[Nastr]\nA=1\n\n[Put]\nB=2\n"_ba << u"nastr"_s << u"Peni"_s << u"0,05"_s
        << "[Nastr]\nA=1\nPeni=0,05\n\n[Put]\nB=2\n"_ba << u"0,05"_s;
    QTest::newRow("new section at the end of the file")
        << "[Nastr]\nA=1\n"_ba << u"Otkat"_s << u"hint"_s << u"Отменить последнее действие"_s
        << u"[Nastr]\nA=1\n[Otkat]\nhint=Отменить последнее действие\n"_s.toUtf8()
        << u"Отменить последнее действие"_s;
    // The missing final line ending is supplied before the new key is appended.
    QTest::newRow("last line without line ending") << "[Nastr]\nA=1"_ba << u"Nastr"_s << u"B"_s
                                                   << u"2"_s << "[Nastr]\nA=1\nB=2\n"_ba << u"2"_s;
    QTest::newRow("first of duplicate keys changes")
        << "[Nastr]\nA=1\na=2\n"_ba << u"Nastr"_s << u"A"_s << u"3"_s << "[Nastr]\nA=3\na=2\n"_ba
        << u"3"_s;
    QTest::newRow("CRLF file keeps CRLF") << "[Nastr]\r\nA=1\r\n"_ba << u"Nastr"_s << u"A"_s
                                          << u"2"_s << "[Nastr]\r\nA=2\r\n"_ba << u"2"_s;
    QTest::newRow("CP1251 file is rewritten in UTF-8 with its values")
        << cp1251(u"[Колонки]\nабон=Абонентская плата\nдоп=Доп. плата\n"_s) << u"колонки"_s
        << u"пеня"_s << u"Пеня"_s
        << u"[Колонки]\nабон=Абонентская плата\nдоп=Доп. плата\nпеня=Пеня\n"_s.toUtf8()
        << u"Пеня"_s;
    QTest::newRow("BOM is not written back") << "\xEF\xBB\xBF[Nastr]\nA=1\n"_ba << u"Nastr"_s
                                             << u"A"_s << u"2"_s << "[Nastr]\nA=2\n"_ba << u"2"_s;
    // The newline inside the value becomes a space, so the stored text reads back as a single
    // line.
    QTest::newRow("line break in a value cannot split the line")
        << "[Zapros]\n"_ba << u"Zapros"_s << u"vipoln"_s << u"select *\nfrom VevoR"_s
        << "[Zapros]\nvipoln=select * from VevoR\n"_ba << u"select * from VevoR"_s;
}

void IniFileTest::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    QFETCH(QString, readBack);

    const QString path = m_tmp.filePath(u"write.ini"_s);
    TestSupport::writeFile(path, before);
    const IniFile reader(path); // made before the write: reads must not be served from a cache
    QVERIFY(reader.sections().size() > 0);
    IniFile writer(path);
    QVERIFY(writer.writeString(section, key, value));
    QCOMPARE(TestSupport::readFile(path), after);
    QCOMPARE(reader.readString(section, key), readBack);
}

void IniFileTest::yesNoIsWrittenAsDigits()
{
    const QString path = m_tmp.filePath(u"bool.ini"_s);
    QFile::remove(path);
    IniFile ini(path);
    QVERIFY(ini.writeBool(u"Nastr"_s, u"CheckBox1"_s, false));
    QVERIFY(ini.writeBool(u"Nastr"_s, u"CheckBox19"_s, true));
    // Booleans are stored as the digits 0 and 1, in the order they were written.
    QCOMPARE(TestSupport::readFile(path), "[Nastr]\nCheckBox1=0\nCheckBox19=1\n"_ba);
    QCOMPARE(ini.readBool(u"Nastr"_s, u"CheckBox1"_s, true), false);
}

void IniFileTest::erase_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key"); // empty: erase the section
    QTest::addColumn<QByteArray>("after");

    // Erasing a section removes its header and every line after it, the comment included, up to
    // the next header; the section name matches in any case.
    QTest::newRow("section with its lines")
        << u"[Nastr]\nA=1\n[old]\nFamilie=Иванов\n; draft\n[Put]\nB=2\n"_s.toUtf8() << u"OLD"_s
        << QString() << "[Nastr]\nA=1\n[Put]\nB=2\n"_ba;
    QTest::newRow("every copy of a repeated section")
        << "[old]\nA=1\n[X]\nB=2\n[Old]\nC=3\n"_ba << u"old"_s << QString() << "[X]\nB=2\n"_ba;
    // An absent section still counts as success, since erase asserts a true result for every row.
    QTest::newRow("absent section leaves the file")
        << "[Nastr]\nA=1\n"_ba << u"old"_s << QString() << "[Nastr]\nA=1\n"_ba;
    // Only keys of [Nastr] are removed, every spelling of A within it, while the A under [Put]
    // stays.
    QTest::newRow("key and its duplicates")
        << "[Nastr]\nA=1\nB=2\na=3\n[Put]\nA=4\n"_ba << u"nastr"_s << u"a"_s
        << "[Nastr]\nB=2\n[Put]\nA=4\n"_ba;
}

void IniFileTest::erase()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QByteArray, after);

    const QString path = m_tmp.filePath(u"erase.ini"_s);
    TestSupport::writeFile(path, before);
    IniFile ini(path);
    QVERIFY(key.isEmpty() ? ini.eraseSection(section) : ini.eraseKey(section, key));
    QCOMPARE(TestSupport::readFile(path), after);
}

void IniFileTest::failedWriteLeavesFile_data()
{
    // True makes the folder read-and-enter only while the file keeps its permissions; false makes
    // the file itself write-only.
    QTest::addColumn<bool>("lockFolder"); // else the file itself cannot be read
    QTest::newRow("read-only folder") << true;
    QTest::newRow("unreadable file") << false;
}

void IniFileTest::failedWriteLeavesFile()
{
    QFETCH(bool, lockFolder);

    const QString folder = m_tmp.filePath(u"locked"_s);
    const QString path = folder + u"/Tarvena.ini"_s;
    const QByteArray before = "[Nastr]\nSpinEdit1=11\n[old]\nA=1\n"_ba;
    TestSupport::writeFile(path, before);
    const QString locked = lockFolder ? folder : path;
    const auto permissions = QFile::permissions(locked);
    // The guard restores the original permissions however the test ends, including an early return
    // from a failed check, so the folder is not left locked when m_tmp is cleaned up.
    const auto restore = qScopeGuard([&] { QFile::setPermissions(locked, permissions); });
    if (lockFolder)
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    else
        QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));

    // Probes whether the lock actually binds: creating a file in the folder, or reading the file,
    // should fail. If it succeeds, this process ignores permissions and the test could prove
    // nothing.
    QFile probe(lockFolder ? folder + u"/probe"_s : path);
    if (probe.open(lockFolder ? QIODevice::WriteOnly : QIODevice::ReadOnly)) {
        probe.close();
        if (lockFolder)
            probe.remove();
        QSKIP("file permissions do not stop this user (running as root)");
    }

    IniFile ini(path);
    QVERIFY(!ini.writeInt(u"Nastr"_s, u"SpinEdit1"_s, 14));
    QVERIFY(!ini.eraseSection(u"old"_s));
    // Permissions come back before the comparison, because the file must be readable to check that
    // neither call changed it.
    QFile::setPermissions(locked, permissions);
    QCOMPARE(TestSupport::readFile(path), before);
}

void IniFileTest::unusableFileIsNeitherReadNorRewritten_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("messagePart");
    // The junk follows a header that would parse, so the file is rejected for its size, not for
    // its content.
    QTest::newRow("2 MB of junk after a valid start") << u"huge"_s << u"слишком велик"_s;
    QTest::newRow("FIFO") << u"fifo"_s << u"не является обычным файлом"_s;
}

void IniFileTest::unusableFileIsNeitherReadNorRewritten()
{
    QFETCH(QString, kind);
    QFETCH(QString, messagePart);
    const QString path = m_tmp.filePath(u"unusable_"_s + kind + u".ini"_s);
    QByteArray before;
    if (kind == u"huge"_s) {
        before = "[Nastr]\nSpinEdit1=11\n"_ba;
        before.append(QByteArray(2 * 1024 * 1024, '\x01'));
        TestSupport::writeFile(path, before);
    } else {
        // Creates a named pipe where the file would be; mode 0600 gives read and write to the
        // owner only.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }

    IniFile ini(path);
    // problem() already holds the reason right after construction, before any read or write is
    // attempted.
    QVERIFY2(ini.problem().contains(messagePart), qPrintable(ini.problem()));
    // Reading a FIFO would wait for a writer forever; a huge file is not read at all.
    QCOMPARE(ini.readInt(u"Nastr"_s, u"SpinEdit1"_s, 10), 10);
    QVERIFY(!ini.writeInt(u"Nastr"_s, u"SpinEdit1"_s, 14));
    QVERIFY(!ini.eraseSection(u"Nastr"_s));
    if (kind == u"huge"_s) {
        QCOMPARE(TestSupport::readFile(path), before);
    } else {
        const QFileInfo info(path);
        // The FIFO is still there and still not a regular file, so no write replaced it.
        QVERIFY(info.exists() && !info.isFile());
    }
    // A file that simply does not exist is not reported as a problem.
    QVERIFY(IniFile(m_tmp.filePath(u"missing.ini"_s)).problem().isEmpty());
}

QTEST_GUILESS_MAIN(IniFileTest)
#include "tst_inifile.moc"
