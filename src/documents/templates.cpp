/*
 * Keeps the HTML report templates of the program folder: the shipped ones live in the Qt resource
 * folder :/rep, ensureShipped() copies those missing from rep/ and keeps its README.txt listing
 * them, and load() reads and checks one template before it is filled. shippedNames() is the one
 * source of which templates exist, used by both the copying and the listing.
 */
#include "documents/templates.h"

#include "common/errors.h"
#include "documents/wordletters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {
const QString ShippedFolder = QStringLiteral(":/rep");
const QString ListName = QStringLiteral("README.txt");

QString titleOf(const QString& html)
{
    // Non-greedy with dot matching line breaks, so the first title is taken even when it spans
    // lines; case is ignored.
    static const QRegularExpression title(QStringLiteral("<title>(.*?)</title>"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = title.match(html);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// A resource that cannot be opened gives an empty text rather than an error.
QString readResource(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The list of the folder: the shipped introduction followed by one line per template.
QString listText()
{
    // The introduction is made to end in a line break before the blank line and the heading are
    // added.
    QString text = readResource(ShippedFolder + u'/' + ListName);
    if (!text.endsWith(u'\n'))
        text += u'\n';
    text += u'\n' + QString::fromUtf16(u"Шаблоны:") + u'\n';
    for (const QString& name : Templates::shippedNames()) {
        const QString title = titleOf(readResource(ShippedFolder + u'/' + name));
        // Each line is the file name, then its <title> when the template has one.
        text += u"  " + name + (title.isEmpty() ? QString() : u"  —  " + title) + u'\n';
    }
    return text;
}
} // namespace

QStringList Templates::shippedNames()
{
    // Files only, sorted by name; README.txt is the list itself, not a template.
    QStringList names = QDir(ShippedFolder).entryList(QDir::Files, QDir::Name);
    names.removeAll(ListName);
    return names;
}

QString Templates::path(const QString& programFolder, const QString& fileName)
{
    return QDir(programFolder).filePath(QStringLiteral("rep/") + fileName);
}

void Templates::ensureShipped(const QString& programFolder)
{
    WordLetters::ensureShipped(programFolder);
    const QString folder = QDir(programFolder).filePath(QStringLiteral("rep"));
    // When the folder cannot be made nothing is copied; a later load() names the missing template.
    if (!QDir().mkpath(folder))
        return;
    for (const QString& name : shippedNames()) {
        const QString target = folder + u'/' + name;
        // An existing file is never replaced, so changes made in rep/ survive every start.
        if (QFileInfo::exists(target))
            continue;
        QFile::copy(ShippedFolder + u'/' + name, target);
        // A copy of a resource is read-only; the office edits its templates.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                          | QFile::WriteGroup | QFile::ReadOther);
    }
    // The list is the program's, not the office's: brought up to date when the shipped set changed.
    const QString list = folder + u'/' + ListName;
    // The list is rebuilt at every call and compared byte for byte with the file; it is written
    // only when it differs or is missing.
    const QByteArray wanted = listText().toUtf8();
    QFile current(list);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == wanted)
        return;
    current.close();
    QFile out(list);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(wanted);
}

QString Templates::load(const QString& programFolder, const QString& fileName)
{
    const QString file = path(programFolder, fileName);
    const QFileInfo info(file);
    if (!info.exists())
        throw Refusal(QString::fromUtf16(u"Не найден шаблон печатной формы ") + QDir::toNativeSeparators(file)
                      + QString::fromUtf16(u". Недостающие шаблоны программа создаёт заново при запуске."));
    QFile f(file);
    // A directory of that name is reported as unreadable.
    if (!info.isFile() || !f.open(QIODevice::ReadOnly))
        throw Refusal(QString::fromUtf16(u"Не удалось прочитать шаблон печатной формы ")
                      + QDir::toNativeSeparators(file) + u'.');
    const QByteArray bytes = f.readAll();
    // A strict UTF-8 decoder: any invalid byte sequence sets hasError().
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    // A template must be nonempty, valid UTF-8, hold at least one '<' and no NUL byte; a binary
    // file given an .html name fails here.
    if (decoder.hasError() || bytes.isEmpty() || !text.contains(u'<') || bytes.contains('\0'))
        throw Refusal(QString::fromUtf16(u"Файл ") + QDir::toNativeSeparators(file)
                      + QString::fromUtf16(u" не является шаблоном печатной формы (ожидается HTML в кодировке UTF-8)."));
    return text;
}
