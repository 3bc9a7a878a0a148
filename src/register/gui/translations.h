#pragma once

class QCoreApplication;

// Qt's own texts (the buttons of message boxes and dialogs, the context menus of fields) in
// Russian, from the translations installed with Qt.
class Translations {
public:
    // Loads qtbase_ru from Qt's translations folder into the application; false when the file
    // is missing (the texts then stay in English).
    static bool install(QCoreApplication& app);
};
