/*
 * Opens .docx and .odt files, fills their bookmarks and [Name] fields with values, and joins
 * filled copies into one document of several pages before writing the ZIP archive back. open()
 * keeps every archive entry in memory and parses only the main part (word/document.xml or
 * content.xml) with pugixml. fill(), dropBookmarks(), emptied() and append() edit that tree;
 * emptied() gives a copy with no body content onto which append() adds documents, each after a
 * page break. bytes() rebuilds the archive with the other entries unchanged and the serialized
 * tree in place of the main part, and save() writes it through PendingFile.
 */
#include "documents/worddocument.h"

#include "common/errors.h"
#include "documents/renderer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <pugixml.hpp>
#include <zip.h>

#include <cstring>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

// The whole state of a document; copying it copies the entries and the parsed tree.
struct WordDocument::Data {
    Format format = Format::Docx;
    QString path;
    QList<QPair<QByteArray, QByteArray>> entries; // name, bytes; the main part's bytes unused
    QByteArray mainName;
    pugi::xml_document xml;
    int pages = 0;
    int nextId = 100000; // ids given to the drawings and bookmarks of appended pages

    Data() = default;
    // pugi::xml_document cannot be copied, so the tree is deep-copied with reset(o.xml).
    Data(const Data& o) : format(o.format), path(o.path), entries(o.entries), mainName(o.mainName), pages(o.pages), nextId(o.nextId)
    {
        xml.reset(o.xml);
    }
};

namespace {

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

[[noreturn]] void notADocument(const QString& path)
{
    throw Refusal(u"Файл "_s + native(path) + u" не является документом Word (.docx) или OpenDocument (.odt)."_s);
}

QString str(const char* utf8) { return QString::fromUtf8(utf8); }
std::string utf8(const QString& s) { return s.toStdString(); }

// XML 1.0 forbids most control characters; they would make the whole file unreadable.
QString xmlSafe(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        // Tabs and line feeds are kept (line feeds later become line breaks); carriage returns,
        // the other controls below 0x20 and U+FFFE and U+FFFF are dropped.
        if ((u < 0x20 && u != u'\t' && u != u'\n') || u == 0xFFFE || u == 0xFFFF)
            continue;
        out += c;
    }
    return out;
}

bool named(const pugi::xml_node& n, const char* name) { return std::strcmp(n.name(), name) == 0; }

template <typename F>
void walk(pugi::xml_node root, F&& visit)
{
    // Depth-first, each node before its children, so results come in document order.
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        visit(n);
        walk(n, visit);
    }
}

// Every element with one of the names, nested ones included, in document order.
std::vector<pugi::xml_node> elements(pugi::xml_node root, std::initializer_list<const char*> names)
{
    std::vector<pugi::xml_node> out;
    walk(root, [&](pugi::xml_node n) {
        if (n.type() != pugi::node_element)
            return;
        for (const char* name : names)
            if (named(n, name)) {
                out.push_back(n);
                return;
            }
    });
    return out;
}

// Two slots so one elements() call serves both formats; the .docx repeats w:p.
struct Names {
    const char* paragraph[2];
};
const Names DocxNames{{"w:p", "w:p"}};
const Names OdtNames{{"text:p", "text:h"}};

bool isParagraph(const pugi::xml_node& n, bool docx)
{
    return docx ? named(n, "w:p") : (named(n, "text:p") || named(n, "text:h"));
}

// The nearest enclosing paragraph, or a null node when there is none.
pugi::xml_node paragraphOf(pugi::xml_node n, bool docx)
{
    for (n = n.parent(); n; n = n.parent())
        if (isParagraph(n, docx))
            return n;
    return {};
}

// The pieces of text of a paragraph in reading order: w:t elements of a .docx, text nodes of an
// .odt, each belonging to this paragraph and not to one nested in it.
struct Piece {
    pugi::xml_node node;
    QString text;
};

std::vector<Piece> piecesOf(pugi::xml_node paragraph, bool docx)
{
    std::vector<Piece> out;
    walk(paragraph, [&](pugi::xml_node n) {
        // paragraphOf() keeps out text of a paragraph nested inside this one; that text is taken
        // when the nested paragraph itself is visited.
        if (docx ? (n.type() == pugi::node_element && named(n, "w:t")) : n.type() == pugi::node_pcdata) {
            if (paragraphOf(n, docx) == paragraph)
                out.push_back({n, str(docx ? n.text().get() : n.value())});
        }
    });
    return out;
}

// Keeps the Piece and the XML in step; xml:space="preserve" keeps blanks at the edges of the new
// text from being dropped by Word.
void setPiece(Piece& p, const QString& text, bool docx)
{
    p.text = text;
    if (docx) {
        p.node.text().set(utf8(text).c_str());
        if (!p.node.attribute("xml:space"))
            p.node.append_attribute("xml:space") = "preserve";
        else
            p.node.attribute("xml:space") = "preserve";
    } else {
        p.node.set_value(utf8(text).c_str());
    }
}

const QRegularExpression& fieldPattern()
{
    // A '[', one or more characters other than brackets and line breaks, then ']'; group 1 is the
    // name. Any such characters form a name here, blanks included.
    static const QRegularExpression re(u"\\[([^\\[\\]\\r\\n]+)\\]"_s);
    return re;
}

// The body: w:body of a .docx, office:text of an .odt.
pugi::xml_node bodyOf(const pugi::xml_document& xml, bool docx)
{
    if (docx)
        return xml.child("w:document").child("w:body");
    return xml.child("office:document-content").child("office:body").child("office:text");
}

// Children of an .odt body that declare things rather than hold text.
bool odtDeclaration(const pugi::xml_node& n)
{
    static const char* const names[] = {"text:sequence-decls", "text:variable-decls", "text:user-field-decls",
                                        "office:forms", "text:tracked-changes", "table:calculation-settings"};
    for (const char* name : names)
        if (named(n, name))
            return true;
    return false;
}

bool bodyContent(const pugi::xml_node& n, bool docx)
{
    // Text nodes count as content; elements do unless they are a .docx's section properties or an
    // .odt declaration, which emptied() keeps and append() skips.
    if (n.type() != pugi::node_element)
        return n.type() == pugi::node_pcdata;
    return docx ? !named(n, "w:sectPr") : !odtDeclaration(n);
}

// A run of a .docx holding the value in the given run formatting.
void insertDocxRun(pugi::xml_node parent, pugi::xml_node after, const pugi::xml_node& runProperties, const QString& value)
{
    // The run goes right after `after`, or first in `parent` when `after` is null.
    pugi::xml_node run = after ? parent.insert_child_after("w:r", after) : parent.prepend_child("w:r");
    if (runProperties)
        run.append_copy(runProperties).set_name("w:rPr");
    // Each line is its own w:t with a w:br between, so "a\nb" gives a, break, b.
    const QStringList lines = value.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            run.append_child("w:br");
        pugi::xml_node t = run.append_child("w:t");
        t.append_attribute("xml:space") = "preserve";
        t.text().set(utf8(lines.at(i)).c_str());
    }
}

// The nodes of an .odt value: text, with runs of blanks, tabs and line breaks as ODF writes them.
void insertOdtText(pugi::xml_node parent, pugi::xml_node after, const QString& value)
{
    pugi::xml_node last = after;
    auto add = [&](pugi::xml_node_type type, const char* name) {
        // Each node goes after the last one added, so the value keeps its order.
        pugi::xml_node n = last ? parent.insert_child_after(type, last) : parent.prepend_child(type);
        if (name)
            n.set_name(name);
        last = n;
        return n;
    };
    QString text;
    auto flush = [&] {
        if (!text.isEmpty())
            add(pugi::node_pcdata, nullptr).set_value(utf8(text).c_str());
        text.clear();
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\n') {
            flush();
            add(pugi::node_element, "text:line-break");
        } else if (c == u'\t') {
            flush();
            add(pugi::node_element, "text:tab");
        } else if (c == u' ' && i + 1 < value.size() && value.at(i + 1) == u' ') {
            text += c;
            flush();
            int more = 0;
            while (i + 1 < value.size() && value.at(i + 1) == u' ') {
                ++more;
                ++i;
            }
            add(pugi::node_element, "text:s").append_attribute("text:c") = more;
        } else {
            text += c;
        }
    }
    flush();
}

// The run formatting a bookmark's value takes: that of the first run it encloses, else of the run
// before it, else of the paragraph mark.
pugi::xml_node docxRunProperties(const pugi::xml_node& start, const pugi::xml_node& end)
{
    // First choice: the first run with properties inside the bookmark.
    for (pugi::xml_node n = start.next_sibling(); n && n != end; n = n.next_sibling())
        if (named(n, "w:r") && n.child("w:rPr"))
            return n.child("w:rPr");
    // Then the nearest run before it, whose properties may be an empty node.
    for (pugi::xml_node n = start.previous_sibling(); n; n = n.previous_sibling())
        if (named(n, "w:r"))
            return n.child("w:rPr");
    // Last: the run properties of the paragraph mark.
    const pugi::xml_node p = paragraphOf(start, true);
    return p ? p.child("w:pPr").child("w:rPr") : pugi::xml_node();
}

void writeEntry(zip_t* archive, const QByteArray& name, const QByteArray& bytes, bool stored)
{
    // With freep 0 libzip neither copies nor frees the bytes; they must live until zip_close, when
    // the data is read.
    zip_source_t* source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    if (!source)
        throw Refusal(u"Не удалось собрать документ: "_s + str(zip_strerror(archive)));
    const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    // When adding fails the source is still ours to free; on success the archive owns it.
    if (index < 0) {
        zip_source_free(source);
        throw Refusal(u"Не удалось собрать документ: "_s + str(zip_strerror(archive)));
    }
    zip_set_file_compression(archive, zip_uint64_t(index), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
}

// Collects pugixml's output in a QByteArray.
struct ByteWriter : pugi::xml_writer {
    QByteArray out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), qsizetype(size)); }
};

} // namespace

WordDocument::WordDocument(std::unique_ptr<Data> data) : d(std::move(data)) {}
// Copies are deep, so editing a copy's tree leaves the original alone; emptied() relies on this.
WordDocument::WordDocument(const WordDocument& other) : d(std::make_unique<Data>(*other.d)) {}
WordDocument& WordDocument::operator=(const WordDocument& other)
{
    if (this != &other)
        d = std::make_unique<Data>(*other.d);
    return *this;
}
WordDocument::WordDocument(WordDocument&&) noexcept = default;
WordDocument& WordDocument::operator=(WordDocument&&) noexcept = default;
WordDocument::~WordDocument() = default;

WordDocument WordDocument::open(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile())
        throw Refusal(u"Не найден шаблон документа "_s + native(path) + u'.');
    if (!file.open(QIODevice::ReadOnly))
        throw Refusal(u"Не удалось прочитать шаблон документа "_s + native(path) + u": "_s + file.errorString());
    const QByteArray bytes = file.readAll();
    // A file starting with these four bytes or named .doc gets the old-format message before the
    // ZIP check.
    if (bytes.startsWith("\xD0\xCF\x11\xE0") || path.endsWith(u".doc"_s, Qt::CaseInsensitive))
        throw Refusal(u"Шаблон "_s + native(path)
                      + u" сохранён в старом формате Word (.doc). Программа заполняет шаблоны .docx и .odt: откройте "
                        "шаблон в текстовом редакторе и сохраните его в формате .docx (Документ Word) или .odt."_s);
    // Every ZIP archive starts with "PK".
    if (!bytes.startsWith("PK"))
        notADocument(path);

    zip_error_t error;
    zip_error_init(&error);
    // The source reads `bytes` in place; it lives until the archive is discarded below.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    // When opening fails the source was not taken over, so it is freed here.
    if (!archive) {
        if (source)
            zip_source_free(source);
        notADocument(path);
    }
    auto data = std::make_unique<Data>();
    data->path = path;
    bool failed = false;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // Every entry is kept with its name and bytes so bytes() can write them back; one unreadable
    // entry fails the whole open.
    for (zip_int64_t i = 0; i < count && !failed; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            failed = true;
            break;
        }
        QByteArray content(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t* entry = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!entry || zip_fread(entry, content.data(), st.size) != zip_int64_t(st.size))
            failed = true;
        if (entry)
            zip_fclose(entry);
        data->entries.append({QByteArray(st.name), content});
    }
    // Closes the read-only archive without writing; the entries are already copied.
    zip_discard(archive);
    if (failed)
        notADocument(path);

    QByteArray main;
    // word/document.xml ends the search; content.xml is taken but the loop goes on, so a
    // word/document.xml later in the archive still wins.
    for (const auto& [name, content] : data->entries) {
        if (name == "word/document.xml") {
            data->format = Format::Docx;
            data->mainName = name;
            main = content;
            break;
        }
        if (name == "content.xml") {
            data->format = Format::Odt;
            data->mainName = name;
            main = content;
        }
    }
    if (data->mainName.isEmpty())
        notADocument(path);
    // parse_ws_pcdata keeps whitespace-only text nodes, so blanks between elements survive filling
    // and saving.
    const pugi::xml_parse_result parsed =
        data->xml.load_buffer(main.constData(), size_t(main.size()), pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata,
                              pugi::encoding_utf8);
    // A file that parses but has no body of its format is refused as well.
    if (!parsed || !bodyOf(data->xml, data->format == Format::Docx))
        notADocument(path);
    return WordDocument(std::move(data));
}

WordDocument::Format WordDocument::format() const { return d->format; }
QString WordDocument::suffix() const { return d->format == Format::Docx ? u".docx"_s : u".odt"_s; }
int WordDocument::pages() const { return d->pages; }

QStringList WordDocument::bookmarks() const
{
    const bool docx = d->format == Format::Docx;
    QStringList out;
    // A .docx bookmark is found by its start, an .odt one as a point bookmark or a start; Word's
    // own _GoBack bookmark is left out.
    const auto marks = docx ? elements(d->xml, {"w:bookmarkStart"}) : elements(d->xml, {"text:bookmark", "text:bookmark-start"});
    for (const pugi::xml_node& n : marks) {
        const QString name = str(n.attribute(docx ? "w:name" : "text:name").value());
        if (name != u"_GoBack"_s)
            out << name;
    }
    return out;
}

QStringList WordDocument::fields() const
{
    const bool docx = d->format == Format::Docx;
    QStringList out;
    const Names& names = docx ? DocxNames : OdtNames;
    // Fields are sought in each paragraph's joined text, so one split over runs is still found;
    // names are listed once, in the order first seen.
    for (const pugi::xml_node& p : elements(d->xml, {names.paragraph[0], names.paragraph[1]})) {
        QString text;
        for (const Piece& piece : piecesOf(p, docx))
            text += piece.text;
        auto it = fieldPattern().globalMatch(text);
        while (it.hasNext()) {
            const QString name = it.next().captured(1);
            if (!out.contains(name))
                out << name;
        }
    }
    return out;
}

// Builds both lists on every call.
bool WordDocument::hasPlace(const QString& name) const
{
    return bookmarks().contains(name) || fields().contains(name);
}

void WordDocument::fill(const QHash<QString, QString>& values)
{
    const bool docx = d->format == Format::Docx;
    // Bookmarks.
    if (docx) {
        // Ends keyed by w:id, so a start finds its end even in another paragraph.
        std::map<std::string, pugi::xml_node> ends;
        for (const pugi::xml_node& e : elements(d->xml, {"w:bookmarkEnd"}))
            ends[e.attribute("w:id").value()] = e;
        for (const pugi::xml_node& start : elements(d->xml, {"w:bookmarkStart"})) {
            // A bookmark whose name has no value is left untouched.
            const auto v = values.constFind(str(start.attribute("w:name").value()));
            if (v == values.constEnd())
                continue;
            const QString value = xmlSafe(*v);
            const auto e = ends.find(start.attribute("w:id").value());
            const pugi::xml_node end = e == ends.end() ? pugi::xml_node() : e->second;
            const pugi::xml_node properties = docxRunProperties(start, end);
            // The properties are copied here because they may belong to a run the loop below
            // removes.
            pugi::xml_document kept; // the formatting outlives the runs removed below
            const pugi::xml_node rPr = properties ? kept.append_copy(properties) : pugi::xml_node();
            // The old text between start and end is removed only when both share a parent;
            // otherwise the value is inserted after the start and the old text stays.
            if (end && end.parent() == start.parent()) {
                while (start.next_sibling() && start.next_sibling() != end)
                    start.parent().remove_child(start.next_sibling());
            }
            pugi::xml_node parent = start.parent();
            // Containers that hold runs directly: the value's run goes right after the start.
            if (named(parent, "w:p") || named(parent, "w:hyperlink") || named(parent, "w:smartTag")
                || named(parent, "w:fldSimple") || named(parent, "w:ins")) {
                insertDocxRun(parent, start, rPr, value);
                continue;
            }
            // A bookmark between paragraphs: the value opens the next paragraph.
            for (pugi::xml_node n = start.next_sibling(); n; n = n.next_sibling()) {
                // The next paragraph, or the first one inside the next sibling (a table, say); the
                // value goes after its paragraph properties, or first when it has none.
                pugi::xml_node p = named(n, "w:p") ? n : elements(n, {"w:p"}).empty() ? pugi::xml_node() : elements(n, {"w:p"}).front();
                if (!p)
                    continue;
                insertDocxRun(p, p.child("w:pPr"), rPr, value);
                break;
            }
        }
    } else {
        // An .odt pairs a bookmark's start and end by text:name.
        std::map<std::string, pugi::xml_node> ends;
        for (const pugi::xml_node& e : elements(d->xml, {"text:bookmark-end"}))
            ends[e.attribute("text:name").value()] = e;
        for (const pugi::xml_node& start : elements(d->xml, {"text:bookmark", "text:bookmark-start"})) {
            const auto v = values.constFind(str(start.attribute("text:name").value()));
            if (v == values.constEnd())
                continue;
            // A point bookmark has no old text; a start loses the nodes up to its end when both
            // share a parent.
            if (named(start, "text:bookmark-start")) {
                const auto e = ends.find(start.attribute("text:name").value());
                if (e != ends.end() && e->second.parent() == start.parent())
                    while (start.next_sibling() && start.next_sibling() != e->second)
                        start.parent().remove_child(start.next_sibling());
            }
            // The value follows the bookmark node itself.
            insertOdtText(start.parent(), start, xmlSafe(*v));
        }
    }

    // Fields, also when Word split "[Name]" over runs of different formatting.
    const Names& names = docx ? DocxNames : OdtNames;
    for (const pugi::xml_node& paragraph : elements(d->xml, {names.paragraph[0], names.paragraph[1]})) {
        // starts[i] is where piece i begins in the joined text; e.g. pieces "[Na" and "me]" give
        // starts 0 and 3 and the text "[Name]".
        std::vector<Piece> pieces = piecesOf(paragraph, docx);
        QString text;
        std::vector<qsizetype> starts;
        for (const Piece& p : pieces) {
            starts.push_back(text.size());
            text += p.text;
        }
        if (!text.contains(u'['))
            continue;
        struct Hit {
            qsizetype begin, end;
            QString value;
        };
        std::vector<Hit> hits;
        auto it = fieldPattern().globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const auto v = values.constFind(m.captured(1));
            // A field with no value stays in the text as typed; a value is put on one line, line
            // feeds becoming blanks.
            if (v != values.constEnd())
                hits.push_back({m.capturedStart(), m.capturedEnd(), xmlSafe(*v).replace(u'\n', u' ')});
        }
        // The last piece starting at or before the offset; of pieces starting at the same offset,
        // the later one wins.
        auto pieceAt = [&](qsizetype offset) {
            std::size_t i = 0;
            while (i + 1 < pieces.size() && starts[i + 1] <= offset)
                ++i;
            return i;
        };
        // From the last to the first, so that the offsets of earlier fields stay valid.
        for (auto h = hits.rbegin(); h != hits.rend(); ++h) {
            // For "[Na" + "me]" and the hit 0 to 6: first is 0 and last is pieceAt(5) = 1; piece 0
            // keeps nothing before 0 or after 3 and gets the value, piece 1 keeps nothing before 0
            // or after 3.
            const std::size_t first = pieceAt(h->begin);
            const std::size_t last = pieceAt(h->end - 1);
            for (std::size_t i = first; i <= last; ++i) {
                const QString& t = pieces[i].text;
                const qsizetype from = std::max<qsizetype>(h->begin - starts[i], 0);
                const qsizetype to = std::min<qsizetype>(h->end - starts[i], t.size());
                // Only the first piece receives the value, in its formatting; the others lose just
                // their share of the field.
                setPiece(pieces[i], t.left(from) + (i == first ? h->value : QString()) + t.mid(to), docx);
            }
        }
    }
}

void WordDocument::dropBookmarks()
{
    const bool docx = d->format == Format::Docx;
    // Both ends of every bookmark go; the filled values stay in the text.
    const auto marks = docx ? elements(d->xml, {"w:bookmarkStart", "w:bookmarkEnd"})
                            : elements(d->xml, {"text:bookmark", "text:bookmark-start", "text:bookmark-end"});
    for (const pugi::xml_node& n : marks)
        n.parent().remove_child(n);
}

WordDocument WordDocument::emptied() const
{
    WordDocument copy(*this);
    const bool docx = d->format == Format::Docx;
    pugi::xml_node body = bodyOf(copy.d->xml, docx);
    // next is read before the removal, which destroys n.
    for (pugi::xml_node n = body.first_child(); n;) {
        const pugi::xml_node next = n.next_sibling();
        if (bodyContent(n, docx))
            body.remove_child(n);
        n = next;
    }
    copy.d->pages = 0;
    return copy;
}

void WordDocument::append(const WordDocument& other)
{
    const bool docx = d->format == Format::Docx;
    if (other.d->format != d->format)
        throw Refusal(u"Документы разных форматов нельзя объединить в один файл."_s);
    pugi::xml_node body = bodyOf(d->xml, docx);
    // New content goes before the section properties of a .docx, at the end of an .odt.
    pugi::xml_node before = docx ? body.child("w:sectPr") : pugi::xml_node();
    auto add = [&](const pugi::xml_node& n) {
        return before ? body.insert_copy_before(n, before) : body.append_copy(n);
    };
    auto addNew = [&](const char* name) {
        return before ? body.insert_child_before(name, before) : body.append_child(name);
    };
    // A break only between pages: the first append adds none.
    if (d->pages > 0) {
        if (docx) {
            // An empty paragraph that starts a new page and is exactly 1 pt tall (20 twentieths of
            // a point), so it takes almost no room.
            pugi::xml_node pPr = addNew("w:p").append_child("w:pPr");
            pPr.append_child("w:pageBreakBefore");
            pugi::xml_node spacing = pPr.append_child("w:spacing");
            spacing.append_attribute("w:before") = "0";
            spacing.append_attribute("w:after") = "0";
            spacing.append_attribute("w:line") = "20";
            spacing.append_attribute("w:lineRule") = "exact";
        } else {
            // One automatic style serves every break: added once, with the automatic-styles
            // element created before the body when missing; its 1 pt font keeps the empty
            // paragraph small.
            const char* styleName = "TarvenaPageBreak";
            pugi::xml_node styles = d->xml.child("office:document-content").child("office:automatic-styles");
            if (!styles)
                styles = d->xml.child("office:document-content").insert_child_before("office:automatic-styles",
                                                                                     d->xml.child("office:document-content").child("office:body"));
            if (!styles.find_child_by_attribute("style:style", "style:name", styleName)) {
                pugi::xml_node s = styles.append_child("style:style");
                s.append_attribute("style:name") = styleName;
                s.append_attribute("style:family") = "paragraph";
                s.append_child("style:paragraph-properties").append_attribute("fo:break-before") = "page";
                pugi::xml_node t = s.append_child("style:text-properties");
                t.append_attribute("fo:font-size") = "1pt";
            }
            addNew("text:p").append_attribute("text:style-name") = styleName;
        }
    }
    // Bookmark ids for this page: a start and end sharing an old id get one new id, and the next
    // append gets fresh ones.
    std::map<std::string, int> bookmarkIds;
    const pugi::xml_node source = bodyOf(other.d->xml, docx);
    for (pugi::xml_node n = source.first_child(); n; n = n.next_sibling()) {
        // Only content elements are copied; the other document's section properties, declarations
        // and bare text nodes are not.
        if (!bodyContent(n, docx) || n.type() != pugi::node_element)
            continue;
        const pugi::xml_node copy = add(n);
        if (!docx)
            continue;
        // Word refuses a file in which two drawings or two bookmarks share an id.
        for (pugi::xml_node e : elements(copy, {"wp:docPr", "w:bookmarkStart", "w:bookmarkEnd"})) {
            if (named(e, "wp:docPr")) {
                // Each drawing takes the next id from nextId, which keeps growing across appends.
                e.attribute("id") = d->nextId++;
            } else {
                const std::string old = e.attribute("w:id").value();
                auto [it, fresh] = bookmarkIds.try_emplace(old, 0);
                if (fresh)
                    it->second = d->nextId++;
                e.attribute("w:id") = it->second;
            }
        }
    }
    // Counts appended pages; the page-break test above depends on it.
    ++d->pages;
}

QByteArray WordDocument::mainXml() const
{
    ByteWriter w;
    // Raw output adds no indentation or line breaks, so text nodes are written as they stand in
    // the tree.
    d->xml.save(w, "", pugi::format_raw, pugi::encoding_utf8);
    return w.out;
}

void WordDocument::setMainXml(const QByteArray& xml)
{
    // The text is parsed into a separate tree and checked for a body first, so a failure leaves
    // the document unchanged.
    pugi::xml_document parsed;
    if (!parsed.load_buffer(xml.constData(), size_t(xml.size()), pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata,
                            pugi::encoding_utf8)
        || !bodyOf(parsed, d->format == Format::Docx))
        throw Refusal(u"Текст документа не разобран как XML."_s);
    d->xml.reset(parsed);
}

QByteArray WordDocument::bytes() const
{
    // main must live until zip_close, where writeEntry's sources read it.
    const QByteArray main = mainXml();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!buffer)
        throw Refusal(u"Не удалось собрать документ: нет памяти."_s);
    // An extra reference keeps the buffer alive after zip_close frees the archive, so the archive
    // written into it can be read back.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
    if (!archive) {
        // Two frees: one for the reference taken by zip_source_keep and one for the creation,
        // since the failed open did not take the source over.
        zip_source_free(buffer);
        zip_source_free(buffer);
        throw Refusal(u"Не удалось собрать документ."_s);
    }
    try {
        for (const auto& [name, content] : d->entries)
            // An OpenDocument file names its type in its first entry, stored uncompressed.
            writeEntry(archive, name, name == d->mainName ? main : content, name == "mimetype");
    } catch (...) {
        // Discarding drops the archive's reference; the free drops the kept one.
        zip_discard(archive);
        zip_source_free(buffer);
        throw;
    }
    // zip_close writes the archive into the buffer; when it fails the archive stays open and is
    // discarded here.
    if (zip_close(archive) != 0) {
        const QString why = str(zip_strerror(archive));
        zip_discard(archive);
        zip_source_free(buffer);
        throw Refusal(u"Не удалось собрать документ: "_s + why);
    }
    QByteArray out;
    zip_stat_t st;
    zip_stat_init(&st);
    // The finished archive is read back whole; a failure or a short read leaves the result empty,
    // which is refused below.
    if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
        out.resize(qsizetype(st.size));
        const zip_int64_t read = zip_source_read(buffer, out.data(), st.size);
        zip_source_close(buffer);
        if (read != zip_int64_t(st.size))
            out.clear();
    }
    zip_source_free(buffer);
    if (out.isEmpty())
        throw Refusal(u"Не удалось собрать документ."_s);
    return out;
}

void WordDocument::save(const QString& path) const
{
    const QFileInfo info(path);
    // The folder is created first; the file then replaces any existing one only once it is fully
    // written.
    if (!QDir().mkpath(info.absolutePath()))
        throw Refusal(PendingFile::writeFailure(path));
    PendingFile file(path, bytes());
    file.commit();
}
