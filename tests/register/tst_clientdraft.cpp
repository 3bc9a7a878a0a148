// The draft of the client card in <user>.ini, section old: what a crash leaves behind is what
// the next start restores.
#include "register/clientdraft.h"
#include "store/inifile.h"
#include "store/programfolder.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;

class TestClientDraft : public QObject {
    Q_OBJECT
private slots:
    void init();
    void typedFieldsSurviveTheWriter();
    void startErasesTheOldDraftAndClearLeavesNothing();
    void eachUserHasHisOwnDraft();
    void readsADraftOfAnOlderVersion();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
};

void TestClientDraft::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path() + u'/';
}

// Simulates a crash: every write reaches the file at once, so destroying the object without any
// save still leaves a draft that pending reports and load returns.
void TestClientDraft::typedFieldsSurviveTheWriter()
{
    const QString user = QStringLiteral("Кассир");
    {
        ClientDraft draft(m_home, user);
        // The client value 17 comes back in Contents::client while record.number stays 0, so for
        // an added card the two are kept apart.
        QVERIFY(draft.start(ClientDraft::Mode::Adding, 17));
        QVERIFY(draft.write(ClientDraft::Field::Surname, QStringLiteral("ПЕТ")));
        // Writing the same field twice keeps only the last value: "ПЕТ" and then "ПЕТРОВ" loads as
        // "ПЕТРОВ".
        QVERIFY(draft.write(ClientDraft::Field::Surname, QStringLiteral("ПЕТРОВ")));
        QVERIFY(draft.write(ClientDraft::Field::Street, QStringLiteral("МИРА")));
        QVERIFY(draft.write(ClientDraft::Field::ConnectedOn, QStringLiteral("01.02.2026")));
        // The notes hold an equals sign, a newline and backslashes, all of which an ini line could
        // split or unescape; load must give them back unchanged.
        QVERIFY(draft.write(ClientDraft::Field::Notes, QStringLiteral("Ключ = у соседки\nпуть C:\\new\\r")));
        // The leading zeros must survive, so the contract comes back as the text "007" and not as
        // 7.
        QVERIFY(draft.write(ClientDraft::Field::Contract, QStringLiteral("007")));
        // A custom field is written by its name and loads into record.custom under the same key.
        QVERIFY(draft.writeCustom(QStringLiteral("Podezd"), QStringLiteral("2-й")));
        QVERIFY(draft.writeKeepOpen(true));
    } // the program ends here without saving
    // pending is static and works from the home and user alone, with no ClientDraft object alive.
    QVERIFY(ClientDraft::pending(m_home, user));
    const ClientDraft::Contents c = ClientDraft(m_home, user).load();
    QCOMPARE(c.mode, ClientDraft::Mode::Adding);
    QCOMPARE(c.client, 17);
    QCOMPARE(c.record.number, 0); // a new client has none yet
    QVERIFY(c.keepOpen);
    QCOMPARE(c.record.surname, QStringLiteral("ПЕТРОВ"));
    QCOMPARE(c.record.street, QStringLiteral("МИРА"));
    QCOMPARE(c.record.connectedOn, QStringLiteral("01.02.2026"));
    QCOMPARE(c.record.notes, QStringLiteral("Ключ = у соседки\nпуть C:\\new\\r"));
    QCOMPARE(c.record.contract, QStringLiteral("007"));
    QCOMPARE(c.record.custom, (QMap<QString, QString>{{QStringLiteral("Podezd"), QStringLiteral("2-й")}}));
    // A field that was never written loads as a null QString.
    QCOMPARE(c.record.firstName, QString());
}

void TestClientDraft::startErasesTheOldDraftAndClearLeavesNothing()
{
    ClientDraft draft(m_home, QStringLiteral("u"));
    ClientRecord r;
    r.number = 5;
    r.surname = QStringLiteral("ИВАНОВ");
    r.flat = QStringLiteral("12");
    r.custom.insert(QStringLiteral("Etazh"), QStringLiteral("3"));
    // The first draft (Adding, with a phone and keepOpen) must be wiped by the second start: after
    // it the phone loads empty and keepOpen false.
    QVERIFY(draft.start(ClientDraft::Mode::Adding, 0));
    QVERIFY(draft.write(ClientDraft::Field::Phone, QStringLiteral("55-12-34")));
    QVERIFY(draft.writeKeepOpen(true));
    QVERIFY(draft.start(ClientDraft::Mode::Changing, 5));
    // writeAll stores the whole record in one call, custom fields included.
    QVERIFY(draft.writeAll(r));
    ClientDraft::Contents c = draft.load();
    QCOMPARE(c.mode, ClientDraft::Mode::Changing);
    QCOMPARE(c.record.number, 5);
    QCOMPARE(c.record.surname, QStringLiteral("ИВАНОВ"));
    QCOMPARE(c.record.flat, QStringLiteral("12"));
    QCOMPARE(c.record.phone, QString()); // from the card before
    QVERIFY(!c.keepOpen);
    QCOMPARE(c.record.custom.value(QStringLiteral("Etazh")), QStringLiteral("3"));

    // After clear the section old holds no keys at all, and pending is false.
    QVERIFY(draft.clear());
    QVERIFY(!ClientDraft::pending(m_home, QStringLiteral("u")));
    QCOMPARE(IniFile(draft.path()).keys(QStringLiteral("old")), QStringList());
    // A closed card of an older version (change = 0) is nothing to restore either.
    IniFile(draft.path()).writeInt(QStringLiteral("old"), QStringLiteral("change"), 0);
    QVERIFY(!ClientDraft::pending(m_home, QStringLiteral("u")));
}

void TestClientDraft::eachUserHasHisOwnDraft()
{
    // start alone, with no field written, is enough to make the draft pending.
    ClientDraft(m_home, QStringLiteral("Анна")).start(ClientDraft::Mode::Adding, 0);
    QVERIFY(ClientDraft::pending(m_home, QStringLiteral("Анна")));
    // Another user in the same home has no draft, because each user's draft lives in that user's
    // own ini file.
    QVERIFY(!ClientDraft::pending(m_home, QStringLiteral("Олег")));
    // The draft's path is the user's ini file from ProgramFolder, so the draft shares that file
    // with the user's other sections.
    QCOMPARE(ClientDraft(m_home, QStringLiteral("Анна")).path(), ProgramFolder::userIniPath(m_home, QStringLiteral("Анна")));
}

void TestClientDraft::readsADraftOfAnOlderVersion()
{
    // The raw bytes give the section and keys in other letter case (OLD, Change) than the ones
    // written above, CRLF line ends, and values in a single-byte encoding; Change=2 loads as
    // Mode::Changing, and Tarvena=31 fills both the client and the record number.
    writeFile(ProgramFolder::userIniPath(m_home, QStringLiteral("oper")),
              "[Nastr]\r\nCheckBox1=1\r\n[OLD]\r\nChange=2\r\nTarvena=31\r\nEdit1=\xd1\xc8\xc4\xce\xd0\xce\xc2\r\n"
              "ComboBox4=\xcc\xc8\xd0\xc0\r\nComboBox8=3\r\nDateEdit2=01.02.2020\r\ncaption=whatever\r\n");
    const ClientDraft::Contents c = ClientDraft(m_home, QStringLiteral("oper")).load();
    QCOMPARE(c.mode, ClientDraft::Mode::Changing);
    QCOMPARE(c.client, 31);
    QCOMPARE(c.record.number, 31);
    QCOMPARE(c.record.surname, QStringLiteral("СИДОРОВ")); // CP1251
    QCOMPARE(c.record.street, QStringLiteral("МИРА"));
    QCOMPARE(c.record.variant, QStringLiteral("3"));
    QCOMPARE(c.record.connectedOn, QStringLiteral("01.02.2020"));
}

QTEST_GUILESS_MAIN(TestClientDraft)
#include "tst_clientdraft.moc"
