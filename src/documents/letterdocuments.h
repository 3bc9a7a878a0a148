#pragma once

#include "documents/document.h"
#include "documents/letters.h"

// The letters and forms as documents ready to be output: each sheet's template from rep/ of the
// program folder, filled with its values, one page per sheet.
namespace LetterDocuments {
// Throws Refusal naming a template that is missing or broken.
Document make(const QString& programFolder, const QString& title, const QList<LetterSheet>& sheets);

inline const QString WarningTitle = QStringLiteral("Предупреждение");
inline const QString BlockListTitle = QStringLiteral("Предупреждения кварталу");
inline const QString ContractTitle = QStringLiteral("Договор");
inline const QString ApplicationTitle = QStringLiteral("Заявление");
inline const QString CardTitle = QStringLiteral("Карта клиента");
inline const QString ExpenseOrderTitle = QStringLiteral("Расходный ордер");
inline const QString CashBookTitle = QStringLiteral("Кассовая книга");
} // namespace LetterDocuments
