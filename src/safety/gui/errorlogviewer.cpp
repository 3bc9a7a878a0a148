/*
 * Handles the "Лог ошибок" command. It warns first when the trap is off, then checks that
 * error1.txt exists in the program folder, and finally passes the file's absolute URL to the given
 * opener, or to QDesktopServices::openUrl when none is given.
 */
#include "safety/gui/errorlogviewer.h"

#include "common/operationscope.h"
#include "common/prompter.h"
#include "safety/errorrecord.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

QString ErrorLogViewer::trapOffMessage() {
    return QStringLiteral("В настоящий момент у Вас отключена опция \"Включить ловушку ошибок\" в "
                          "настройках программы, "
                          "перехват ошибок не работает.");
}

bool ErrorLogViewer::show(const QString& programFolder, bool trapOn, Prompter& prompter,
                          const Opener& open) {
    OperationScope op(QStringLiteral("TForm1.N_ErrorLogClick"));
    // The warning does not end the command; an existing file is still opened afterwards.
    if (!trapOn)
        prompter.inform(trapOffMessage());
    // The folder is joined without a separator, so it must already end in "/": "D:/prog/" gives
    // "D:/prog/error1.txt".
    const QString path = programFolder + ErrorRecord::fileName();
    if (!QFileInfo(path).isFile()) {
        prompter.inform(QStringLiteral("Файла ") + QDir::toNativeSeparators(path) +
                        QStringLiteral(" нет: перехваченных ошибок ещё не было."));
        return false;
    }
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    const bool opened = open ? open(url) : QDesktopServices::openUrl(url);
    if (!opened)
        prompter.error(QStringLiteral("Не удалось открыть файл ") + QDir::toNativeSeparators(path) +
                       QStringLiteral(": в системе не нашлось программы для текстовых файлов."));
    return opened;
}
