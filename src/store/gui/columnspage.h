#pragma once

#include "store/gui/settingscontext.h"
#include "store/inifile.h"

#include <QWidget>

class QListWidget;
class QLineEdit;

// The page "Столбцы": the captions of the fields (stolb.ini) and which columns the grids show.
class ColumnsPage : public QWidget {
    Q_OBJECT
public:
    ColumnsPage(const SettingsContext& context, QWidget* parent = nullptr);
    void load();

    // One entry of "Показывать поля": the columns it shows or hides and the width it gives.
    struct ShownField {
        QString caption;
        QList<QPair<int, int>> columns; // (grid, column)
        int width;
    };
    static const QList<ShownField>& shownFields();

private:
    SettingsContext m_context;
    IniFile m_stolb;
    QList<QLineEdit*> m_captions;
    QListWidget* m_shown;
};
