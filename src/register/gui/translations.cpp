/*
 * Installs Qt's Russian base translation once per application. The translator becomes a child of
 * app named qtbase_ru, and a later call finds that child and returns true without loading again.
 */
#include "register/gui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool Translations::install(QCoreApplication& app)
{
    const QString name = QStringLiteral("qtbase_ru");
    if (app.findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly))
        return true; // one translator for the run, however often it is asked for
    auto* translator = new QTranslator(&app);
    translator->setObjectName(name);
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // The failed translator is removed, so the name check above lets a later call try loading
        // again.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
