// The operation trail: what the error record will name as the current and previous operation.
#include "common/errors.h"
#include "common/operationscope.h"

#include <QTest>
#include <QThread>

class TestOperationScope : public QObject {
    Q_OBJECT
private slots:
    void nestedScopesKeepBothNames()
    {
        // The current text is the name and the detail joined by one space.
        OperationScope outer(QStringLiteral("NACHIS"), QStringLiteral("Март 2026"));
        QCOMPARE(OperationScope::current(), QStringLiteral("NACHIS Март 2026"));
        {
            // The inner scope becomes current, and the outer one moves to previous.
            OperationScope inner(QStringLiteral("tarif"), QStringLiteral("Март 2026 3"));
            QCOMPARE(OperationScope::current(), QStringLiteral("tarif Март 2026 3"));
            QCOMPARE(OperationScope::previous(), QStringLiteral("NACHIS Март 2026"));
        }
        // A failure after the nested call names the running routine and the one that just ran.
        QCOMPARE(OperationScope::current(), QStringLiteral("NACHIS Март 2026"));
        // When the inner scope ends, current returns to the outer one, but previous keeps the
        // inner scope's text.
        QCOMPARE(OperationScope::previous(), QStringLiteral("tarif Март 2026 3"));
        const DbError e(QStringLiteral("disk I/O error"), QStringLiteral("INSERT …"));
        // An error built while a scope is active takes that scope's current text as its operation.
        QCOMPARE(e.operation(), QStringLiteral("NACHIS Март 2026"));
    }

    void longTextsAreCutTo130Characters()
    {
        const QString name = QStringLiteral("Otkritbazu");
        // The path repeated ten times makes the combined text well over 130 characters, so only
        // its first 130 are kept.
        const QString path = QStringLiteral("/очень/длинный/путь").repeated(10);
        OperationScope op(name, path);
        QCOMPARE(OperationScope::current().size(), 130);
        QCOMPARE(OperationScope::current(), QString(name + u' ' + path).left(130));
        // mark replaces the current text, also cut to 130, and moves the old current text to
        // previous.
        OperationScope::mark(QString(200, u'ж'));
        QCOMPARE(OperationScope::current().size(), 130);
        QCOMPARE(OperationScope::previous(), QString(name + u' ' + path).left(130));
    }

    void eachThreadHasItsOwnTrail()
    {
        OperationScope mine(QStringLiteral("main thread"));
        QString seenCurrent;
        QString seenPrevious;
        QThread* worker = QThread::create([&] {
            // The worker starts with an empty trail: it sees only its own scope, and its previous
            // is empty.
            OperationScope theirs(QStringLiteral("maintenance"));
            seenCurrent = OperationScope::current();
            seenPrevious = OperationScope::previous();
        });
        worker->start();
        QVERIFY(worker->wait(5000));
        // The worker is deleted only after wait returns, because a QThread must not be destroyed
        // while it is still running.
        delete worker;
        QCOMPARE(seenCurrent, QStringLiteral("maintenance"));
        QCOMPARE(seenPrevious, QString());
        // The worker's scope leaves the main thread's current text untouched.
        QCOMPARE(OperationScope::current(), QStringLiteral("main thread"));
    }
};

QTEST_GUILESS_MAIN(TestOperationScope)
#include "tst_operationscope.moc"
