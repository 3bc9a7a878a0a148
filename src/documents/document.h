#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

// One document ready to be output: the filled HTML of its pages. Each page starts on a new sheet
// (a page too long for one sheet goes on over the next ones).
struct Document {
    QString title;                  // the report's name, e.g. "Квитанция": window and PDF title
    QStringList pages;
    // Images the HTML names, e.g. <img src="qr:1"> for a payment QR code.
    QHash<QString, QImage> images;
    // A line at the top of every sheet, followed by the sheet's number within the document (a
    // list running over several sheets); the pages are laid out below it. Empty: none.
    QString runningHeader;
};
