#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

// A word-processor document (.docx or .odt) whose text carries named places for values: bookmarks,
// and fields written as "[Name]" in the text. The archive is read whole with libzip; only its main
// part (word/document.xml, content.xml) is parsed and changed, every other part is written back
// as it was read. Copies are cheap enough to make one per filled page.
class WordDocument {
public:
    enum class Format { Docx, Odt };

    // Reads a .docx or .odt file. Throws Refusal naming the file when it is missing, unreadable,
    // an old binary Word document (.doc) or not a word-processor document at all.
    static WordDocument open(const QString& path);

    WordDocument(const WordDocument& other);
    WordDocument& operator=(const WordDocument& other);
    WordDocument(WordDocument&&) noexcept;
    WordDocument& operator=(WordDocument&&) noexcept;
    ~WordDocument();

    Format format() const;
    // ".docx" or ".odt".
    QString suffix() const;

    // The names of the bookmarks, in document order (Word's hidden "_GoBack" left out).
    QStringList bookmarks() const;
    // The names of the "[Name]" fields, in document order, each once.
    QStringList fields() const;
    // Whether a value has a place: a bookmark or a field of that name.
    bool hasPlace(const QString& name) const;

    // Puts each value at its bookmark (replacing what the bookmark encloses) and in place of each
    // of its "[Name]" fields, also when the field is split over several runs of formatting; the
    // value takes the formatting of the text it replaces. Names without a place are ignored.
    void fill(const QHash<QString, QString>& values);
    // Removes every bookmark (the values stay).
    void dropBookmarks();

    // The same document with an empty body: the start of a batch.
    WordDocument emptied() const;
    // The number of documents appended to this one.
    int pages() const;
    // Appends the body of another document of the same format after a page break (none before
    // the first), keeping the ids of drawings unique. The other document should have come from
    // the same template.
    void append(const WordDocument& other);

    // The file as bytes, and written to a path through a temporary file that is renamed only when
    // complete (an existing file is replaced). save() throws Refusal when the file cannot be written.
    QByteArray bytes() const;
    void save(const QString& path) const;

    // The main part's XML text; replacing it is how fixtures lay out a page.
    QByteArray mainXml() const;
    void setMainXml(const QByteArray& xml);

private:
    struct Data;
    explicit WordDocument(std::unique_ptr<Data> data);
    std::unique_ptr<Data> d;
};
