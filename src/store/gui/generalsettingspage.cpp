/*
 * Builds the general settings page: two columns of switches, fields and buttons over section Nastr
 * of the program folder's Tarvena.ini. Each control writes its key as soon as the user changes it.
 * Where the look, the search mode or the open session is affected, it also calls the matching
 * context callback or sets the session's flags. Each control appends a loader to m_loaders, and
 * load runs them all, so every loader must be in place before the call at the end of the
 * constructor. addSwitch builds the plain boolean boxes, and editList opens the word lists in the
 * system's text editor.
 */
#include "store/gui/generalsettingspage.h"

#include "common/money.h"
#include "common/prompter.h"
#include "store/databasesession.h"
#include "store/displaysettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Every key that this page reads or writes lives in this one section.
const QString Section = QStringLiteral("Nastr");

// Items follow the order of DisplaySettings::colours(), so the combo index is the stored colour
// index. value(i) gives an empty name for any index past the end of the name list.
QComboBox* colourBox(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    const QList<unsigned>& colours = DisplaySettings::colours();
    for (int i = 0; i < colours.size(); ++i) {
        QPixmap swatch(14, 14);
        swatch.fill(QColor::fromRgb(colours.at(i)));
        box->addItem(QIcon(swatch), DisplaySettings::colourNames().value(i));
    }
    return box;
}

// An amount field: digits, one comma or point, a leading minus.
QLineEdit* amountEdit(QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    // Allows a minus sign, up to nine integer digits and up to two decimals after a comma or a
    // point. "-12,5" can be typed, while a third decimal or a second separator is refused as it is
    // typed.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d{0,9}([.,]\\d{0,2})?")), e));
    e->setMaximumWidth(120);
    return e;
}
// "...": as narrow as its text, so that the path beside it keeps the room.
QPushButton* browseButton(QWidget* parent)
{
    auto* b = new QPushButton(QStringLiteral("..."), parent);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button is as wide as its three dots plus 24 pixels of padding, so the path field beside
    // it keeps the rest of the row.
    b->setMaximumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    return b;
}
} // namespace

GeneralSettingsPage::GeneralSettingsPage(const SettingsContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_ini(context.programFolder + QStringLiteral("Tarvena.ini"))
{
    setObjectName(QStringLiteral("generalPage"));
    // The two columns sit inside a scroll area, so every control stays reachable when the window
    // is smaller than the page.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* columns = new QHBoxLayout(content);
    auto* leftColumn = new QVBoxLayout;
    auto* rightColumn = new QVBoxLayout;
    columns->addLayout(leftColumn, 1);
    columns->addSpacing(16);
    columns->addLayout(rightColumn, 1);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);


    // Left column: start, charging, fees, search and entry.
    addSwitch(leftColumn, QStringLiteral("При запуске программы всегда открывать домашнюю базу"),
              QStringLiteral("CheckBox1"), true);
    addSwitch(leftColumn, QStringLiteral("Напоминать об обновлении резервной копии при выходе"),
              QStringLiteral("CheckBox2"), true);
    {
        // This box has no key in the file; its state only goes to cacheModeChanged.
        auto* cache = new QCheckBox(QStringLiteral("Сохранять данные в кэш (рекомендуется только для слабых компьютеров)"), content);
        cache->setObjectName(QStringLiteral("cacheMode"));
        connect(cache, &QCheckBox::toggled, this, [this](bool on) {
            if (m_context.cacheModeChanged)
                m_context.cacheModeChanged(on);
        });
        // Every load unticks the box. If it was ticked, setChecked emits toggled, so a reload
        // calls cacheModeChanged(false).
        m_loaders << [cache] { cache->setChecked(false); };
        leftColumn->addWidget(cache);
    }
    addSwitch(leftColumn, QStringLiteral("При подключении сегодня взимать дополнительную плату"),
              QStringLiteral("CheckBox17"), false,
              QStringLiteral("При повторном подключении клиента программа предложит внести дополнительную плату."),
              QStringLiteral("При повторном подключении клиента программа не будет предлагать внести дополнительную плату."));
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Размер платы за повторное подключение"), content));
        auto* fee = amountEdit(content);
        fee->setObjectName(QStringLiteral("CurrencyEdit1"));
        connect(fee, &QLineEdit::textEdited, this, [this](const QString& text) {
            // Only text that Money::parse accepts is written, in its display form. A partly typed
            // value that fails to parse leaves the stored value unchanged.
            if (const auto m = Money::parse(text))
                m_ini.ini().writeString(Section, QStringLiteral("CurrencyEdit1"), m->toDisplay());
        });
        // The stored text is shown as it is, "0" when absent. setText does not emit textEdited, so
        // loading writes nothing back.
        m_loaders << [this, fee] { fee->setText(m_ini.ini().readString(Section, QStringLiteral("CurrencyEdit1"), QStringLiteral("0"))); };
        row->addWidget(fee);
        row->addStretch();
        leftColumn->addLayout(row);
    }
    addSwitch(leftColumn, QStringLiteral("Считать абонентскую плату с учетом периодов подключения и отключения"),
              QStringLiteral("CheckBox8"), true,
              QStringLiteral("Абонентская плата будет начисляться пропорционально периоду подключения абонента к сети."),
              QStringLiteral("Абонентская плата будет начисляться за полный месяц, даже если абонент часть месяца не "
                             "пользовался услугами сети."));
    {
        // Removable media are mounted folders here, not drive letters.
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Папка внешнего носителя для архивации базы"), content));
        auto* folder = new QLineEdit(content);
        folder->setObjectName(QStringLiteral("ArchiveFolder"));
        // The path can change only through the browse button, which writes the key at once and
        // tells the user where archive copies will go.
        folder->setReadOnly(true);
        auto* browse = browseButton(content);
        connect(browse, &QPushButton::clicked, this, [this, folder] {
            const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Папка для архивации"), folder->text());
            // Cancelling the dialog returns an empty string, and nothing is stored.
            if (chosen.isEmpty())
                return;
            folder->setText(chosen);
            m_ini.ini().writeString(Section, QStringLiteral("ArchiveFolder"), chosen);
            m_context.prompter->inform(QStringLiteral("При архивировании на внешний носитель архивная копия базы будет "
                                                      "создаваться в папке \"")
                                       + chosen + u'"');
        });
        // The default is "/media", the mount point named in the comment above.
        m_loaders << [this, folder] { folder->setText(m_ini.ini().readString(Section, QStringLiteral("ArchiveFolder"), QStringLiteral("/media"))); };
        row->addWidget(folder, 1);
        row->addWidget(browse);
        leftColumn->addLayout(row);
    }
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Число, с которого оплата считается просроченной"), content));
        auto* day = new QSpinBox(content);
        day->setObjectName(QStringLiteral("SpinEdit4"));
        // The range 1…28 keeps the day valid in every month, February included.
        day->setRange(1, 28);
        connect(day, &QSpinBox::valueChanged, this, [this](int v) { m_ini.ini().writeInt(Section, QStringLiteral("SpinEdit4"), v); });
        m_loaders << [this, day] {
            // Signals are blocked so the stored value is not written back on load. A stored value
            // outside 1…28 is clamped by the spin box.
            const QSignalBlocker b(day);
            day->setValue(m_ini.ini().readInt(Section, QStringLiteral("SpinEdit4"), 11));
        };
        row->addWidget(day);
        row->addStretch();
        leftColumn->addLayout(row);
    }
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Размер пени в % за день просрочки"), content));
        auto* rate = new QDoubleSpinBox(content);
        rate->setObjectName(QStringLiteral("SpinEdit2"));
        // A Russian locale makes the comma the decimal separator, so cleanText gives "0,05" rather
        // than "0.05".
        rate->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        rate->setRange(0, 100);
        rate->setDecimals(2);
        rate->setSingleStep(0.01);
        // Written as the user reads it, "0,05", as older versions did.
        connect(rate, &QDoubleSpinBox::valueChanged, this, [this, rate](double) {
            m_ini.ini().writeString(Section, QStringLiteral("SpinEdit2"), rate->cleanText());
        });
        m_loaders << [this, rate] {
            const QSignalBlocker b(rate);
            const QString text = m_ini.ini().readString(Section, QStringLiteral("SpinEdit2"), QStringLiteral("0,05"));
            // A stored text that does not parse falls back to the Money::fromUnits(500) value. The
            // amount goes to the spin box as a double.
            rate->setValue(Money::parse(text).value_or(Money::fromUnits(500)).toDouble());
        };
        row->addWidget(rate);
        row->addStretch();
        leftColumn->addLayout(row);
    }
    // addSwitch already writes CheckBox10 and shows the message. This extra handler also tells the
    // context that the search mode changed.
    auto* smart = addSwitch(leftColumn, QStringLiteral("Задействовать интеллектуальный поиск"), QStringLiteral("CheckBox10"), true,
                            QStringLiteral("В полях поиска можно будет вводить только первые буквы для достижения результата. Но "
                                           "при этом Вы не сможете отфильтровать дом №4, так как в таблице будут присутствовать "
                                           "все дома начинающиеся с цифры 4, и \"45\", и \"455\" и т.д."),
                            QStringLiteral("В полях поиска необходимо вводить полное слово для поиска. Но при этом Вы сможете "
                                           "отфильтровать дом №4, так как в таблице не будут присутствовать другие дома "
                                           "начинающиеся с цифры 4, например \"45\", и \"455\" и т.д."));
    connect(smart, &QCheckBox::clicked, this, [this] {
        if (m_context.searchModeChanged)
            m_context.searchModeChanged();
    });
    addSwitch(leftColumn, QStringLiteral("Указывать на отличие от начисления при вводе оплаты"), QStringLiteral("CheckBox11"), false,
              QStringLiteral("При вводе оплаты программа подскажет что Вы вводите оплату больше или меньше, чем начислено и "
                             "предложит автоматически изменить соответствующее начисление."),
              QStringLiteral("При вводе оплаты программа не будет контролировать соответствие оплаты начислению."));
    addSwitch(leftColumn, QStringLiteral("При добавлении клиента, проверять на отсутствие его в базе"),
              QStringLiteral("CheckBox12"), false,
              QStringLiteral("При вводе нового клиента в базу программа проверит и предупредит Вас, если предположительно "
                             "такой клиент уже есть в базе."),
              QStringLiteral("При вводе нового клиента в базу программа не будет проверять и предупреждать Вас, если "
                             "предположительно такой клиент уже есть в базе."));
    addSwitch(leftColumn, QStringLiteral("При импорте оплаты/начисления из  Excel искать по номеру договора"),
              QStringLiteral("CheckBox14"), false,
              QStringLiteral("При импорте начисления/оплаты из Excel столбец \"А\" в файле заполняется номерами договоров клиентов."),
              QStringLiteral("При импорте начисления/оплаты из Excel столбец \"А\" в файле заполняется фамилиями клиентов."));
    addSwitch(leftColumn, QStringLiteral("Принимать оплату авт-ки при принятии суммы"), QStringLiteral("CheckBox15"), false,
              QStringLiteral("При нажатии кнопки \"Принять сумму\" программа автоматически примет платежи, кроме последнего. "
                             "При этом Вы лишаетесь возможности контролировать процесс введения оплаты. Программа должна "
                             "подсказывать пользователю, но если Вы доверяете ей, то делаете это на свой страх и риск."));
    addSwitch(leftColumn, QStringLiteral("При отсутсвии начисления сравнивать оплаты с тарифом при принятии суммы"),
              QStringLiteral("CheckBox16"), false);
    addSwitch(leftColumn, QStringLiteral("Предупреждать при приеме платежа с задолжностью более полугода"),
              QStringLiteral("CheckBox21"), false);
    {
        auto* row = new QHBoxLayout;
        auto* remind = new QCheckBox(QStringLiteral("Напоминать об отсутствии начисления за"), content);
        remind->setObjectName(QStringLiteral("CheckBox20"));
        auto* which = new QComboBox(content);
        which->setObjectName(QStringLiteral("ComboBox2"));
        which->addItems({QStringLiteral("Прошедший"), QStringLiteral("Текущий"), QStringLiteral("Будущий")});
        auto* day = new QSpinBox(content);
        day->setObjectName(QStringLiteral("SpinEdit5"));
        day->setRange(1, 28);
        // The three widgets of this row each write their own key on their own signal. ComboBox2
        // stores the item's text, not its index.
        connect(remind, &QCheckBox::clicked, this, [this](bool on) { m_ini.ini().writeBool(Section, QStringLiteral("CheckBox20"), on); });
        connect(which, &QComboBox::activated, this, [this, which] {
            m_ini.ini().writeString(Section, QStringLiteral("ComboBox2"), which->currentText());
        });
        connect(day, &QSpinBox::valueChanged, this, [this](int v) { m_ini.ini().writeInt(Section, QStringLiteral("SpinEdit5"), v); });
        m_loaders << [this, remind, which, day] {
            remind->setChecked(m_ini.ini().readBool(Section, QStringLiteral("CheckBox20"), false));
            // The month is restored by text. A stored text that matches no item leaves the current
            // item selected.
            which->setCurrentText(m_ini.ini().readString(Section, QStringLiteral("ComboBox2"), QStringLiteral("Прошедший")));
            // Only the spin box needs blocking. Its valueChanged would write the value back, while
            // clicked and activated fire only on user action.
            const QSignalBlocker b(day);
            day->setValue(m_ini.ini().readInt(Section, QStringLiteral("SpinEdit5"), 1));
        };
        row->addWidget(remind);
        row->addWidget(which);
        row->addWidget(new QLabel(QStringLiteral("месяц"), content));
        row->addWidget(day);
        row->addWidget(new QLabel(QStringLiteral("числа"), content));
        row->addStretch();
        leftColumn->addLayout(row);
    }
    {
        // The conditional-access export runs this command; a program path or any command line.
        // The long caption stands above the path, which takes the whole width of the column.
        auto* caption = new QLabel(QStringLiteral("Программа импорта ключей (если не используете, то оставьте поле пустым)"), content);
        caption->setWordWrap(true);
        leftColumn->addWidget(caption);
        auto* row = new QHBoxLayout;
        auto* path = new QLineEdit(content);
        path->setMinimumWidth(250);
        path->setObjectName(QStringLiteral("Edit30"));
        // Every keystroke rewrites Edit30, so clearing the field stores an empty command.
        connect(path, &QLineEdit::textEdited, this, [this](const QString& t) { m_ini.ini().writeString(Section, QStringLiteral("Edit30"), t); });
        auto* browse = browseButton(content);
        connect(browse, &QPushButton::clicked, this, [this, path] {
            const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Программа импорта"), path->text());
            if (!chosen.isEmpty()) {
                path->setText(chosen);
                m_ini.ini().writeString(Section, QStringLiteral("Edit30"), chosen);
            }
        });
        // With no default given, a missing key shows an empty field.
        m_loaders << [this, path] { path->setText(m_ini.ini().readString(Section, QStringLiteral("Edit30"))); };
        row->addWidget(path, 1);
        row->addWidget(browse);
        leftColumn->addLayout(row);
    }

    // Right column: look, journal, safety, lists.
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Размер букв в таблицах"), content));
        auto* size = new QSpinBox(content);
        size->setObjectName(QStringLiteral("SpinEdit1"));
        size->setRange(6, 18);
        // Each step of the spin box writes the size and redraws at once. The page does not check
        // whether the write succeeded.
        connect(size, &QSpinBox::valueChanged, this, [this](int v) {
            m_ini.ini().writeInt(Section, QStringLiteral("SpinEdit1"), v); // a failing write is of no consequence
            if (m_context.displayChanged)
                m_context.displayChanged();
        });
        m_loaders << [this, size] {
            const QSignalBlocker b(size);
            // The stored size is clamped to 6…18 as DisplaySettings::load does, so the page and
            // the grids agree on the same value.
            size->setValue(std::clamp(m_ini.ini().readInt(Section, QStringLiteral("SpinEdit1"), 11), 6, 18));
        };
        row->addWidget(size);
        row->addStretch();
        rightColumn->addLayout(row);
    }
    {
        auto* currency = new QPushButton(QStringLiteral("Установить другую валюту"), content);
        currency->setObjectName(QStringLiteral("valuta"));
        connect(currency, &QPushButton::clicked, this, [this] {
            // The default "111" is read as "no symbol chosen yet", and the system locale's
            // currency symbol is offered instead.
            QString current = m_ini.ini().readString(Section, QStringLiteral("valuta"), QStringLiteral("111"));
            if (current == QLatin1String("111"))
                current = QLocale::system().currencySymbol();
            const auto answer = m_context.prompter->askText(
                QStringLiteral("Введите обозначение нужной Вам валюты (например $ или р. или грв.). После этого перегрузите "
                               "программу."),
                current);
            // Cancelling, or answering with blanks only, leaves the stored symbol as it was.
            if (!answer || answer->trimmed().isEmpty())
                return;
            // The answer is trimmed and cut to 10 characters, so "  грв.  " is stored as "грв.".
            // The symbol also goes to currencyChanged.
            const QString symbol = answer->trimmed().left(10);
            m_ini.ini().writeString(Section, QStringLiteral("valuta"), symbol);
            if (m_context.currencyChanged)
                m_context.currencyChanged(symbol);
        });
        rightColumn->addWidget(currency, 0, Qt::AlignLeft);
    }
    // Builds one colour row. The lambda captures the locals by reference only while the
    // constructor runs; each handler it connects captures the key and the default by value.
    auto colourRow = [&](const QString& caption, const QString& key, int def) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(caption, content));
        auto* box = colourBox(content);
        box->setObjectName(key);
        // activated fires only when the user picks a colour, so the setCurrentIndex calls in load
        // write nothing.
        connect(box, &QComboBox::activated, this, [this, key](int index) {
            m_ini.ini().writeInt(Section, key, index);
            if (key != QLatin1String("ColorComboBox1") && m_ini.ini().readBool(Section, QStringLiteral("CheckBox6"), false))
                m_context.prompter->inform(QStringLiteral("Эта опция гарантированно работает только при выключенных скинах!"));
            if (m_context.displayChanged)
                m_context.displayChanged();
        });
        m_loaders << [this, box, key, def] { box->setCurrentIndex(m_ini.ini().readInt(Section, key, def)); };
        row->addWidget(box);
        row->addStretch();
        rightColumn->addLayout(row);
    };
    colourRow(QStringLiteral("Цвет сетки"), QStringLiteral("ColorComboBox2"), 15);
    colourRow(QStringLiteral("Цвет шрифта в сетке"), QStringLiteral("ColorComboBox3"), 0);
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Шрифт  в сетке и  печатных формах"), content));
        auto* font = new QFontComboBox(content);
        font->setObjectName(QStringLiteral("fontComboBox1"));
        connect(font, &QFontComboBox::activated, this, [this, font] {
            // Only the family name is stored; the size comes from SpinEdit1.
            m_ini.ini().writeString(Section, QStringLiteral("fontComboBox1"), font->currentFont().family());
            if (m_context.displayChanged)
                m_context.displayChanged();
        });
        m_loaders << [this, font] {
            const QSignalBlocker b(font);
            // Signals are blocked while the stored family is restored.
            font->setCurrentFont(QFont(m_ini.ini().readString(Section, QStringLiteral("fontComboBox1"), QStringLiteral("arial"))));
        };
        row->addWidget(font, 1);
        rightColumn->addLayout(row);
    }
    {
        auto* row = new QHBoxLayout;
        // Passing no layout leaves placement to this row, so the switch stands beside the skin
        // list. Its own handler still writes CheckBox6.
        auto* skinOn = addSwitch(nullptr, QStringLiteral("Использовать скин"), QStringLiteral("CheckBox6"), false);
        auto* skins = new QComboBox(content);
        skins->setObjectName(QStringLiteral("skinComboBox1"));
        skins->addItems(DisplaySettings::skins());
        connect(skins, &QComboBox::activated, this, [this, skins] {
            m_ini.ini().writeString(Section, QStringLiteral("skinComboBox1"), skins->currentText());
            if (m_context.displayChanged)
                m_context.displayChanged();
        });
        connect(skinOn, &QCheckBox::clicked, this, [this] {
            if (m_context.displayChanged)
                m_context.displayChanged();
        });
        m_loaders << [this, skins] { skins->setCurrentText(m_ini.ini().readString(Section, QStringLiteral("skinComboBox1"), QStringLiteral("Desert"))); };
        row->addWidget(skinOn);
        row->addWidget(skins);
        row->addStretch();
        rightColumn->addLayout(row);
    }
    {
        auto* group = new QGroupBox(QStringLiteral("При слабом комп-ре отключите "), content);
        auto* g = new QGridLayout(group);
        // Kept as members because the loader and the other switch's handler both reach the logging
        // box and the limit box.
        m_journal = new QCheckBox(QStringLiteral("Включить логирование изменений базы"), group);
        m_journal->setObjectName(QStringLiteral("CheckBox9"));
        auto* limitRow = new QHBoxLayout;
        limitRow->addWidget(new QLabel(QStringLiteral("Размер лога в килобайтах"), group));
        m_journalLimit = new QSpinBox(group);
        m_journalLimit->setObjectName(QStringLiteral("SpinEdit3"));
        m_journalLimit->setRange(10, 1000);
        m_journalLimit->setSingleStep(10);
        limitRow->addWidget(m_journalLimit);
        limitRow->addStretch();
        auto* undo = new QCheckBox(QStringLiteral("Использовать откат"), group);
        undo->setObjectName(QStringLiteral("CheckBox7"));
        auto* trap = new QCheckBox(QStringLiteral("включить ловушку ошибок"), group);
        trap->setObjectName(QStringLiteral("CheckBox18"));
        trap->setToolTip(QStringLiteral("Будут перехватываться  ошибки в программе и записываться в файл  Error1.txt,  можно "
                                        "просмотреть из меню \"Восстановление\"- \"Лог ошибок\""));
        connect(m_journal, &QCheckBox::clicked, this, [this](bool on) {
            m_ini.ini().writeBool(Section, QStringLiteral("CheckBox9"), on);
            // The limit can be edited only while logging is on.
            m_journalLimit->setEnabled(on);
            // Besides the file, the switch changes the open session's flags at once. With no
            // session, only the file changes.
            if (m_context.session)
                m_context.session->flags().journalToFile = on;
        });
        connect(m_journalLimit, &QSpinBox::valueChanged, this, [this](int v) {
            m_ini.ini().writeInt(Section, QStringLiteral("SpinEdit3"), v);
            if (m_context.session)
                m_context.session->flags().journalFileLimitKb = v;
        });
        connect(undo, &QCheckBox::clicked, this, [this](bool on) {
            m_ini.ini().writeBool(Section, QStringLiteral("CheckBox7"), on);
            if (m_context.session)
                m_context.session->flags().undoEnabled = on;
        });
        connect(trap, &QCheckBox::clicked, this, [this](bool on) {
            m_ini.ini().writeBool(Section, QStringLiteral("CheckBox18"), on);
            // The trap setting is only stored; the user is told it takes effect after a restart.
            m_context.prompter->inform(QStringLiteral("Данная настройка измениться только после перезапуска программы."));
        });
        // These three hold for the open database, whatever the file says: logging on and undo off
        // at every opening.
        m_loaders << [this, undo, trap] {
            // Logging and undo are shown from the session's flags rather than from the file. With
            // no session, a default SessionFlags shows logging on and undo off. The limit comes
            // from the file.
            const SessionFlags flags = m_context.session ? m_context.session->flags() : SessionFlags{};
            m_journal->setChecked(flags.journalToFile);
            // Blocked so that loading neither writes the limit nor changes the session's
            // journalFileLimitKb.
            const QSignalBlocker b(m_journalLimit);
            m_journalLimit->setValue(m_ini.ini().readInt(Section, QStringLiteral("SpinEdit3"), 300));
            m_journalLimit->setEnabled(flags.journalToFile);
            undo->setChecked(flags.undoEnabled);
            trap->setChecked(m_ini.ini().readBool(Section, QStringLiteral("CheckBox18"), true));
        };
        g->addWidget(m_journal, 0, 0);
        g->addLayout(limitRow, 1, 0);
        g->addWidget(undo, 2, 0);
        g->addWidget(trap, 3, 0);
        rightColumn->addWidget(group);
    }
    addSwitch(rightColumn, QStringLiteral("Показывать кол-во абонентов"), QStringLiteral("CheckBox13"), true,
              QStringLiteral("Внизу слева будет написано кол-во абонентов."),
              QStringLiteral("Внизу слева не будет написано кол-во абонентов."));
    addSwitch(rightColumn, QStringLiteral("Показывать суммы  в начислениях и оплатах"), QStringLiteral("CheckBox3"), false);
    {
        auto* group = new QGroupBox(content);
        auto* g = new QGridLayout(group);
        // The switch is placed in the group's grid instead of a column, spanning both grid
        // columns.
        auto* on = addSwitch(nullptr, QStringLiteral("Подкрашивать должников"), QStringLiteral("CheckBox5"), true);
        g->addWidget(on, 0, 0, 1, 2);
        g->addWidget(new QLabel(QStringLiteral("Подкрашивать при балансе меньше"), group), 1, 0);
        auto* threshold = amountEdit(group);
        threshold->setObjectName(QStringLiteral("CurrencyEdit41"));
        connect(threshold, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (const auto m = Money::parse(text)) {
                // Only a parsed amount is written, in its display form, and only then are the
                // debtor colours redrawn.
                m_ini.ini().writeString(Section, QStringLiteral("CurrencyEdit41"), m->toDisplay());
                if (m_context.displayChanged)
                    m_context.displayChanged();
            }
        });
        m_loaders << [this, threshold] {
            threshold->setText(m_ini.ini().readString(Section, QStringLiteral("CurrencyEdit41"), QStringLiteral("0")));
        };
        g->addWidget(threshold, 1, 1);
        connect(on, &QCheckBox::clicked, this, [this] {
            if (m_context.displayChanged)
                m_context.displayChanged();
        });
        rightColumn->addWidget(group);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Цвет подкраски"), content));
        auto* box = colourBox(content);
        box->setObjectName(QStringLiteral("ColorComboBox1"));
        connect(box, &QComboBox::activated, this, [this](int index) {
            m_ini.ini().writeInt(Section, QStringLiteral("ColorComboBox1"), index);
            if (m_context.displayChanged)
                m_context.displayChanged();
        });
        // The default index 9 is the same default that DisplaySettings gives debtorColourIndex.
        m_loaders << [this, box] { box->setCurrentIndex(m_ini.ini().readInt(Section, QStringLiteral("ColorComboBox1"), 9)); };
        row->addWidget(box);
        row->addStretch();
        g->addLayout(row, 2, 0, 1, 2);
    }
    {
        auto* importOld = new QPushButton(QStringLiteral("Импорт старых вариантов"), content);
        importOld->setObjectName(QStringLiteral("importOldTariffs"));
        importOld->setStyleSheet(QStringLiteral("color: red"));
        importOld->setToolTip(QStringLiteral("В старых версиях программы тарифы хранились в файле, сейчас хранятся в базе, для "
                                             "импорта вариантов из файла в базу и нужна эта кнопка"));
        connect(importOld, &QPushButton::clicked, this, [this] {
            if (m_context.importOldTariffs)
                m_context.importOldTariffs();
        });
        rightColumn->addWidget(importOld, 0, Qt::AlignLeft);
    }
    // The masters list lives in the open database's folder. With no session, it falls back to the
    // program folder.
    const QString dbFolder = m_context.session ? m_context.session->folder() : m_context.programFolder;
    const struct {
        QString caption;
        QString path;
        QString message;
        bool mustExist;
        // mustExist: a missing file is reported and not opened. create: a missing file is first
        // created empty.
        bool create;
    } lists[] = {
        {QStringLiteral("Редактировать перечень улиц"), m_context.programFolder + QStringLiteral("UO.xxl"),
         QStringLiteral("Сейчас откроется файл с перечнем используемых Вами улиц. В него необходимо записать улицы на которых "
                        "живут Ваши клиенты. Каждая улицы записывается с новой строки. В дальнейшем, в форме внесения нового "
                        "абонента, программа будет автоматически дописывать улицу при введении ее первых букв."),
         false, true},
        {QStringLiteral("Редактировать перечень филиалов"), m_context.programFolder + QStringLiteral("GO.xxl"),
         QStringLiteral("Сейчас откроется файл с перечнем используемых Вами филиалов (городов). В него необходимо записать "
                        "используемые филиалы. Каждый филиал записывается с новой строки. В дальнейшем, в форме внесения "
                        "нового абонента, программа будет автоматически дописывать филиал при введении его первых букв."),
         false, true},
        {QStringLiteral("Редактировать перечень мастеров"), dbFolder + QStringLiteral("Master.xxl"),
         QStringLiteral("Сейчас откроется файл с перечнем мастеров, выполняющих заявки клиентов. В него необходимо записать "
                        "фамилии мастеров. Каждый мастер записывается с новой строки. В дальнейшем, в форме внесения заявок "
                        "абонента, программа будет автоматически дописывать фамилии мастеров при введении его первых букв."),
         true, false},
        {QStringLiteral("Редактировать перечень мест оплаты"), m_context.programFolder + QStringLiteral("FO.xxl"),
         QStringLiteral("Сейчас откроется файл с перечнем мест оплаты. В него необходимо записать места оплаты клиентами "
                        "(например, СБ 1821). Каждое место записывается с новой строки. В дальнейшем, в форме внесения оплат, в "
                        "поле порядок оплаты можно будет выбирать место оплаты из выпадающего списка. Длина слова не должна "
                        "превышать 10 знаков."),
         true, false},
        {QStringLiteral("Редактировать перечень назначений  дополнительной  оплаты"), m_context.programFolder + QStringLiteral("nazn.xxl"),
         QStringLiteral("Сейчас откроется файл с перечнем назначений дополнительной оплаты. В него необходимо записать "
                        "назначения дополнительной оплаты (например, за вызов мастер или за подключение). Каждое назначение "
                        "записывается с новой строки. В дальнейшем, в форме внесения оплат, в поле назначение дополнительной "
                        "оплаты можно будет выбирать назначение дополнительной оплаты из выпадающего списка."),
         false, true},
    };
    for (const auto& l : lists) {
        auto* link = new QPushButton(l.caption, content);
        link->setFlat(true);
        link->setStyleSheet(QStringLiteral("text-align: left; color: #1a4f8b; text-decoration: underline"));
        // The entry's fields are copied so the handler captures plain values, not the array, which
        // lives only until the constructor returns.
        const QString path = l.path;
        const QString message = l.message;
        const bool mustExist = l.mustExist;
        const bool create = l.create;
        connect(link, &QPushButton::clicked, this, [this, path, message, mustExist, create] { editList(path, message, mustExist, create); });
        rightColumn->addWidget(link, 0, Qt::AlignLeft);
    }
    leftColumn->addStretch(1);
    rightColumn->addStretch(1);
    // Runs every loader once, after all of them are registered.
    load();
}

QCheckBox* GeneralSettingsPage::addSwitch(QBoxLayout* into, const QString& caption, const QString& key, bool def,
                                          const QString& onMessage, const QString& offMessage)
{
    // The box is parented to the page, so it is owned even when into is null and the caller places
    // it.
    auto* box = new QCheckBox(caption, this);
    box->setObjectName(key);
    connect(box, &QCheckBox::clicked, this, [this, key, onMessage, offMessage](bool on) {
        m_ini.ini().writeBool(Section, key, on);
        // Each state has its own message, and an empty one stays silent. Every switch calls
        // displayChanged, whether or not it affects the look.
        const QString& message = on ? onMessage : offMessage;
        if (!message.isEmpty())
            m_context.prompter->inform(message);
        if (m_context.displayChanged)
            m_context.displayChanged();
    });
    // setChecked does not emit clicked, so loading neither writes the key nor shows the message.
    m_loaders << [this, box, key, def] { box->setChecked(m_ini.ini().readBool(Section, key, def)); };
    if (into)
        into->addWidget(box);
    return box;
}

void GeneralSettingsPage::load()
{
    // std::as_const keeps the loop from detaching the shared list.
    for (const auto& loader : std::as_const(m_loaders))
        loader();
}

void GeneralSettingsPage::editList(const QString& path, const QString& message, bool mustExist, bool createWhenMissing)
{
    // An existing file goes straight to the message and the editor.
    if (!QFileInfo::exists(path)) {
        if (mustExist) {
            m_context.prompter->inform(QStringLiteral("Файл ") + QDir::toNativeSeparators(path) + QStringLiteral(" не найден."));
            return;
        }
        if (createWhenMissing) {
            // Opening for writing creates the file empty. It is closed when f goes out of scope,
            // before the editor opens it.
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly)) {
                m_context.prompter->error(QStringLiteral("Не удалось создать файл ") + QDir::toNativeSeparators(path));
                return;
            }
        }
    }
    m_context.prompter->inform(message);
    // openUrl returns false when the system finds no program for the file. The user is then told
    // to open the path by hand.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        m_context.prompter->error(QStringLiteral("Не найдена программа, которая открывает текстовые файлы. Откройте файл ")
                                  + QDir::toNativeSeparators(path) + QStringLiteral(" в любом текстовом редакторе."));
}
