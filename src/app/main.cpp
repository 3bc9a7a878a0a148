#include "common/errors.h"
#include "documents/templates.h"
#include "register/gui/mainwindow.h"
#include "register/gui/progresswindow.h"
#include "register/gui/translations.h"
#include "safety/gui/errortrap.h"
#include "store/programfolder.h"
#include "store/settings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLockFile>
#include <QMessageBox>
#include <QStyleFactory>

#include <memory>

namespace {
constexpr int ProgramVersion = 3320;

const QString SecondCopyMessage = QStringLiteral(
    "Будьте внимательней, программа \"Tarvena\" уже запущена. Второй экземпляр можно открыть только для просмотра. "
    "Разрешить запуск второго экземпляра на редактирование может администратор, установив галочку \"Разрешить "
    "запуск второго экземпляра  программы\" в настройках на закладке \"Пароли\".");
} // namespace

int main(int argc, char** argv)
{
    // The application catches what escapes an event handler and records it in error1.txt.
    ErrorTrap app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvena"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Qt's own buttons ("Да", "Нет", "Отмена") speak the program's language.
    Translations::install(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tarvena: абоненты, начисления и оплаты кабельного телевидения"));
    parser.addHelpOption();
    const QCommandLineOption homeOption(QStringLiteral("home"), QStringLiteral("Папка программы."), QStringLiteral("DIR"));
    parser.addOption(homeOption);
    parser.process(app);

    QString programFolder;
    try {
        programFolder = ProgramFolder::resolve(parser.value(homeOption));
    } catch (const TarvenaError& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Tarvena"), e.message());
        return 1;
    }

    app.setProgramFolder(programFolder);
    Templates::ensureShipped(programFolder);

    // A settings file that cannot be used is left alone; the user should know why nothing is kept.
    if (const QString problem = IniFile::problem(programFolder + QStringLiteral("Tarvena.ini")); !problem.isEmpty())
        QMessageBox::warning(nullptr, QStringLiteral("Tarvena"), problem);

    // Only one copy per computer may edit unless the administrator allowed a second one; the
    // lock is held for the whole run and freed by the system if the copy crashes.
    const SettingsFile programIni(programFolder + QStringLiteral("Tarvena.ini"));
    bool viewOnly = false;
    std::unique_ptr<QLockFile> single;
    if (!programIni.get(Keys::SecondCopyMayEdit)) {
        single = std::make_unique<QLockFile>(ProgramFolder::singleCopyLockPath(programFolder));
        single->setStaleLockTime(0);
        if (!single->tryLock(10)) {
            QMessageBox::information(nullptr, QStringLiteral("Tarvena"), SecondCopyMessage);
            viewOnly = true;
        }
    }

    ProgressWindow progress;
    progress.start(QStringLiteral("Программа Tarvena %1 загружается").arg(ProgramVersion));
    QApplication::processEvents();

    MainWindow::Context context;
    context.programFolder = programFolder;
    context.viewOnly = viewOnly;
    MainWindow window(context, &progress);
    window.openAtStartup();
    progress.setPosition(100);
    progress.finish();
    window.show();
    return app.exec();
}
