// The report engine's template model, its XML form and the layout step.
#include "platform/ReportEngine.h"
#include "platform/NumberText.h"
#include "platform/RtfReader.h"
#include "platform/XmlDepth.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Checked in loadFromFile before the file is read into memory, and again in TemplateReader::read
// for XML handed over directly. A template of exactly 16777216 bytes still passes.
constexpr qint64 kMaxTemplateBytes = 16 * 1024 * 1024;

// ---------------------------------------------------------------- XML names

const char *kindName(ReportObject::Kind kind)
{
    switch (kind) {
    case ReportObject::Memo: return "memo";
    case ReportObject::Rich: return "rich";
    case ReportObject::Line: return "line";
    case ReportObject::Shape: return "shape";
    }
    return "memo";
}

// The reverse of the kind chain in readBand. The names must match on both sides, or a saved
// template no longer loads.
const char *bandKindName(ReportBand::Kind kind)
{
    switch (kind) {
    case ReportBand::PageHeader: return "pageHeader";
    case ReportBand::MasterData: return "masterData";
    case ReportBand::PageFooter: return "pageFooter";
    }
    return "masterData";
}

QString number(double value)
{
    return QString::number(value, 'g', 10);
}

// Falls back to "left", which readObject also assumes when the attribute is missing. If several
// horizontal flags are set, the first one tested wins.
QString horizontalName(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter)
        return QStringLiteral("center");
    if (a & Qt::AlignRight)
        return QStringLiteral("right");
    if (a & Qt::AlignJustify)
        return QStringLiteral("justify");
    return QStringLiteral("left");
}

QString verticalName(Qt::Alignment a)
{
    if (a & Qt::AlignVCenter)
        return QStringLiteral("center");
    if (a & Qt::AlignBottom)
        return QStringLiteral("bottom");
    return QStringLiteral("top");
}

// ---------------------------------------------------------------- reader

class TemplateReader
{
public:
    // source_ and xml_ are given the same bytes: source_ serves the depth check, which runs before
    // xml_ has delivered its first token.
    TemplateReader(Report &report, const QByteArray &xml)
        : report_(report), source_(xml), xml_(xml), bytes_(xml.size())
    {
    }

    // Fills report_ as it goes, so a failure halfway leaves the pages read so far in it;
    // loadFromXml clears them.
    void read()
    {
        if (bytes_ > kMaxTemplateBytes)
            fail(QStringLiteral("файл слишком велик"));
        // Done before any parsing, because the nested read methods below assume a document of
        // acceptable depth. The reader has not moved yet, so this message carries no line number.
        const QString tooDeep = xmlDepthError(source_);
        if (!tooDeep.isEmpty())
            throw EReportError(QStringLiteral("Шаблон отчёта повреждён: ") + tooDeep);
        bool seenRoot = false;
        // readReport consumes the root up to its end tag, so this loop meets only what stands
        // outside the root.
        while (!xml_.atEnd()) {
            const auto token = xml_.readNext();
            // A DTD comes before the root element, so it is refused before any entity it declares
            // could be used in the template.
            if (token == QXmlStreamReader::DTD)
                fail(QStringLiteral("объявления DTD не допускаются"));
            if (token == QXmlStreamReader::StartElement) {
                if (seenRoot || xml_.name() != QLatin1String("report"))
                    fail(QStringLiteral("ожидался один элемент report"));
                seenRoot = true;
                readReport();
            }
        }
        // readNextStartElement returns false on a syntax error just as it does at an end tag, so
        // the report, page and band loops simply end on broken XML. The error surfaces here.
        if (xml_.hasError())
            fail(xml_.errorString());
        if (!seenRoot)
            fail(QStringLiteral("нет элемента report"));
    }

private:
    // The line given is where the reader stands now. As this never returns, callers such as flag
    // may end with it instead of a return statement.
    [[noreturn]] void fail(const QString &what) const
    {
        throw EReportError(QStringLiteral("Шаблон отчёта повреждён (строка %1): %2").arg(xml_.lineNumber()).arg(what));
    }

    // Must be called while the reader is still on the start tag. A misspelt attribute is an error
    // here; otherwise its default would silently apply.
    void checkAttributes(std::initializer_list<const char *> allowed)
    {
        for (const QXmlStreamAttribute &attr : xml_.attributes()) {
            bool ok = false;
            for (const char *name : allowed)
                ok = ok || attr.name() == QLatin1String(name);
            if (!ok)
                fail(QStringLiteral("неизвестный атрибут %1 у %2").arg(attr.name(), xml_.name()));
        }
    }

    // The fallback applies only when the attribute is absent. An attribute present but empty gives
    // an empty text, which measure and flag treat as missing but readObject rejects for halign and
    // valign.
    QString text(const char *name, const QString &fallback = {}) const
    {
        const auto attrs = xml_.attributes();
        return attrs.hasAttribute(QLatin1String(name)) ? attrs.value(QLatin1String(name)).toString() : fallback;
    }

    // Both bounds are inclusive, and the fallback itself is not checked against them. Besides
    // lengths this also reads the font size, with a range of its own.
    double measure(const char *name, double fallback, double min = -kReportMaxMillimetres,
                   double max = kReportMaxMillimetres) const
    {
        const QString value = text(name);
        if (value.isEmpty())
            return fallback;
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok || !std::isfinite(d) || d < min || d > max)
            fail(QStringLiteral("недопустимое значение %1=\"%2\"").arg(QLatin1String(name), value));
        return d;
    }

    // Accepts exactly "true" and "false"; "True" or "1" is an error.
    bool flag(const char *name, bool fallback) const
    {
        const QString value = text(name);
        if (value.isEmpty())
            return fallback;
        if (value == QLatin1String("true"))
            return true;
        if (value == QLatin1String("false"))
            return false;
        fail(QStringLiteral("недопустимое значение %1=\"%2\"").arg(QLatin1String(name), value));
    }

    // Checks only the form: a letter or underscore, then up to 63 letters, digits or underscores.
    // Whether such a handler is registered shows only when ReportLayout::call runs it. An empty
    // result means no handler.
    QString handlerName(const char *name) const
    {
        static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
        const QString value = text(name);
        if (!value.isEmpty() && !identifier.match(value).hasMatch())
            fail(QStringLiteral("недопустимое имя обработчика \"%1\"").arg(value));
        return value;
    }

    // Pages, bands and objects share one set of names, so a memo may not be called like its page.
    // Names that differ only in case count as different.
    QString uniqueName()
    {
        const QString name = text("name");
        if (name.isEmpty() || name.size() > 128)
            fail(QStringLiteral("у %1 нет допустимого имени").arg(xml_.name()));
        if (names_.contains(name))
            fail(QStringLiteral("имя %1 повторяется").arg(name));
        names_.insert(name);
        return name;
    }

    // Bands and objects of all pages add up to one count; pages themselves are not counted.
    // Exactly kReportMaxObjects is still allowed.
    void countObject()
    {
        if (++objects_ > kReportMaxObjects)
            fail(QStringLiteral("слишком много объектов"));
    }

    void readReport()
    {
        checkAttributes({"version", "onStart"});
        // A template without a version counts as version 1.
        if (text("version", QStringLiteral("1")) != QLatin1String("1"))
            fail(QStringLiteral("неизвестная версия шаблона"));
        report_.onStart = handlerName("onStart");
        // readNextStartElement returns false at the first end tag it meets, so every child reader
        // has to consume its element through the end tag. One that stopped early would end this
        // loop too soon.
        while (xml_.readNextStartElement()) {
            if (xml_.name() != QLatin1String("page"))
                fail(QStringLiteral("неизвестный элемент %1").arg(xml_.name()));
            readPage();
        }
    }

    void readPage()
    {
        checkAttributes({"name", "paperWidth", "paperHeight", "leftMargin", "topMargin", "rightMargin",
                         "bottomMargin", "engineHeight", "visible"});
        auto page = std::make_unique<ReportPage>();
        page->name = uniqueName();
        // Paper sizes must be at least 1, while margins and engineHeight may be 0.
        page->paperWidth = measure("paperWidth", 210, 1);
        page->paperHeight = measure("paperHeight", 297, 1);
        page->leftMargin = measure("leftMargin", 0, 0);
        page->topMargin = measure("topMargin", 0, 0);
        page->rightMargin = measure("rightMargin", 0, 0);
        page->bottomMargin = measure("bottomMargin", 0, 0);
        page->engineHeight = measure("engineHeight", 0, 0);
        page->visible = flag("visible", true);
        // Moving the unique_ptr hands over ownership but leaves the page where it is in memory, so
        // this pointer stays valid for filling in the children.
        ReportPage *current = page.get();
        report_.pages.push_back(std::move(page));
        // Every element other than a band goes to readObject, which rejects names it does not
        // know.
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("band"))
                readBand(*current);
            else
                current->objects.push_back(readObject());
        }
    }

    void readBand(ReportPage &page)
    {
        checkAttributes({"name", "kind", "height", "visible", "canGrow", "dataSet", "onBeforePrint"});
        countObject();
        auto band = std::make_unique<ReportBand>();
        band->name = uniqueName();
        const QString kind = text("kind");
        if (kind == QLatin1String("pageHeader"))
            band->kind = ReportBand::PageHeader;
        else if (kind == QLatin1String("masterData"))
            band->kind = ReportBand::MasterData;
        else if (kind == QLatin1String("pageFooter"))
            band->kind = ReportBand::PageFooter;
        else
            fail(QStringLiteral("неизвестный вид полосы \"%1\"").arg(kind));
        // bandOf returns the first band of a kind, so a second header or footer would never be
        // printed. Data bands may repeat and are printed in file order.
        if (band->kind != ReportBand::MasterData) {
            for (const auto &other : page.bands)
                if (other->kind == band->kind)
                    fail(QStringLiteral("вторая полоса вида %1 на странице").arg(kind));
        }
        band->height = measure("height", 0, 0);
        band->visible = flag("visible", true);
        band->canGrow = flag("canGrow", false);
        band->dataSet = text("dataSet");
        band->onBeforePrint = handlerName("onBeforePrint");
        ReportBand *current = band.get();
        page.bands.push_back(std::move(band));
        while (xml_.readNextStartElement()) {
            // Caught here for a clearer message; readObject would only call it an unknown element.
            if (xml_.name() == QLatin1String("band"))
                fail(QStringLiteral("полоса внутри полосы"));
            current->objects.push_back(readObject());
        }
    }

    // Expects the reader on the object's start tag and leaves it on the matching end tag.
    std::unique_ptr<ReportObject> readObject()
    {
        countObject();
        auto object = std::make_unique<ReportObject>();
        // A view into the reader's own data, used only while the reader stays on this tag.
        const auto name = xml_.name();
        if (name == QLatin1String("memo"))
            object->kind = ReportObject::Memo;
        else if (name == QLatin1String("rich"))
            object->kind = ReportObject::Rich;
        else if (name == QLatin1String("line"))
            object->kind = ReportObject::Line;
        else if (name == QLatin1String("shape"))
            object->kind = ReportObject::Shape;
        else
            fail(QStringLiteral("неизвестный элемент %1").arg(name));
        // One list serves all four kinds, so a line may carry a font here even though writeObject
        // does not write it back.
        checkAttributes({"name", "left", "top", "width", "height", "visible", "font", "fontSize", "bold",
                         "italic", "halign", "valign", "frame", "lineWidth", "color", "onBeforePrint"});
        object->name = uniqueName();
        // left and top may be negative, which places the object outside the origin of its band or
        // page; width and height may not.
        object->left = measure("left", 0);
        object->top = measure("top", 0);
        object->width = measure("width", 0, 0);
        object->height = measure("height", 0, 0);
        object->visible = flag("visible", true);
        object->fontFamily = text("font", object->fontFamily);
        if (object->fontFamily.size() > 64)
            fail(QStringLiteral("недопустимое имя шрифта"));
        object->fontSize = measure("fontSize", 10, 1, 200);
        object->bold = flag("bold", false);
        object->italic = flag("italic", false);
        object->frame = flag("frame", false);
        object->lineWidth = measure("lineWidth", 0.2, 0, 10);
        const QString color = text("color");
        if (!color.isEmpty()) {
            // fromString also understands colour names such as "red", so the leading # is asked
            // for separately to admit only the numeric forms.
            object->color = QColor::fromString(color);
            if (!object->color.isValid() || !color.startsWith(QLatin1Char('#')))
                fail(QStringLiteral("недопустимый цвет \"%1\"").arg(color));
        }
        Qt::Alignment h = Qt::AlignLeft, v = Qt::AlignTop;
        const QString halign = text("halign", QStringLiteral("left"));
        if (halign == QLatin1String("center"))
            h = Qt::AlignHCenter;
        else if (halign == QLatin1String("right"))
            h = Qt::AlignRight;
        else if (halign == QLatin1String("justify"))
            h = Qt::AlignJustify;
        else if (halign != QLatin1String("left"))
            fail(QStringLiteral("недопустимое выравнивание \"%1\"").arg(halign));
        const QString valign = text("valign", QStringLiteral("top"));
        if (valign == QLatin1String("center"))
            v = Qt::AlignVCenter;
        else if (valign == QLatin1String("bottom"))
            v = Qt::AlignBottom;
        else if (valign != QLatin1String("top"))
            fail(QStringLiteral("недопустимое выравнивание \"%1\"").arg(valign));
        object->alignment = h | v;
        object->onBeforePrint = handlerName("onBeforePrint");
        // Moves the reader to the end tag, so every attribute must have been read before this. A
        // child element inside the object counts as an error.
        const QString body = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml_.hasError())
            fail(xml_.errorString());
        if (object->kind == ReportObject::Rich) {
            // RTF is 7-bit text; bytes above 127 are kept one to one.
            for (QChar c : body)
                if (c.unicode() > 0xFF)
                    fail(QStringLiteral("в RTF объекта %1 недопустимый символ").arg(object->name));
            // Loses nothing, since characters above 0xFF were refused just above.
            object->rtf = body.toLatin1();
        } else {
            // Lines and shapes keep their body here as well, but neither writeObject nor the
            // layout uses it.
            object->text = body;
        }
        return object;
    }

    Report &report_;
    QByteArray source_;
    QXmlStreamReader xml_;
    qint64 bytes_ = 0;
    QSet<QString> names_;
    int objects_ = 0;
};

// ---------------------------------------------------------------- writer

void writeObject(QXmlStreamWriter &xml, const ReportObject &o)
{
    // Attributes that equal the reader's default, such as visible or bold, are mostly left out and
    // come back through the fallbacks in readObject.
    xml.writeStartElement(QLatin1String(kindName(o.kind)));
    xml.writeAttribute(QStringLiteral("name"), o.name);
    xml.writeAttribute(QStringLiteral("left"), number(o.left));
    xml.writeAttribute(QStringLiteral("top"), number(o.top));
    xml.writeAttribute(QStringLiteral("width"), number(o.width));
    xml.writeAttribute(QStringLiteral("height"), number(o.height));
    if (!o.visible)
        xml.writeAttribute(QStringLiteral("visible"), QStringLiteral("false"));
    // Font, alignment and frame are written for memos and rich texts only, the line width for
    // lines and shapes only. Such a setting on the other kinds is not kept by saving.
    if (o.kind == ReportObject::Memo || o.kind == ReportObject::Rich) {
        xml.writeAttribute(QStringLiteral("font"), o.fontFamily);
        xml.writeAttribute(QStringLiteral("fontSize"), number(o.fontSize));
        if (o.bold)
            xml.writeAttribute(QStringLiteral("bold"), QStringLiteral("true"));
        if (o.italic)
            xml.writeAttribute(QStringLiteral("italic"), QStringLiteral("true"));
        xml.writeAttribute(QStringLiteral("halign"), horizontalName(o.alignment));
        xml.writeAttribute(QStringLiteral("valign"), verticalName(o.alignment));
        if (o.frame)
            xml.writeAttribute(QStringLiteral("frame"), QStringLiteral("true"));
    } else {
        xml.writeAttribute(QStringLiteral("lineWidth"), number(o.lineWidth));
    }
    // name() gives the #rrggbb form that readObject accepts; it does not include transparency.
    if (o.color != QColor(Qt::black))
        xml.writeAttribute(QStringLiteral("color"), o.color.name());
    if (!o.onBeforePrint.isEmpty())
        xml.writeAttribute(QStringLiteral("onBeforePrint"), o.onBeforePrint);
    // The counterpart of toLatin1 in readObject: each byte becomes the character of the same
    // number.
    if (o.kind == ReportObject::Rich)
        xml.writeCharacters(QString::fromLatin1(o.rtf));
    else if (o.kind == ReportObject::Memo)
        xml.writeCharacters(o.text);
    xml.writeEndElement();
}

// ---------------------------------------------------------------- layout

PreparedItem itemOf(const ReportObject &o, double x, double y, const QString &text)
{
    // The item is a copy, so a handler may change the template object for the next row without
    // altering what is already prepared.
    PreparedItem item;
    item.kind = o.kind;
    item.name = o.name;
    // x and y are the origin of the band or page. With a left margin of 20, an object whose left
    // is 5 lands at 25 on the paper.
    item.rect = QRectF(x + o.left, y + o.top, o.width, o.height);
    item.text = text;
    item.rtf = o.rtf;
    item.fontFamily = o.fontFamily;
    item.fontSize = o.fontSize;
    item.bold = o.bold;
    item.italic = o.italic;
    item.alignment = o.alignment;
    item.frame = o.frame;
    item.lineWidth = o.lineWidth;
    item.color = o.color;
    return item;
}

} // namespace

Report::Report() = default;
Report::~Report() = default;

// Data sets and handlers stay registered, so they may be set up before a template is loaded and
// used again for the next one.
void Report::clear()
{
    pages.clear();
    onStart.clear();
    prepared_.clear();
}

// The old template is dropped first and is gone even when the new one fails to load. After a
// failure the report is empty, not half filled.
void Report::loadFromXml(const QByteArray &xml)
{
    clear();
    try {
        TemplateReader(*this, xml).read();
    } catch (...) {
        clear();
        throw;
    }
}

// A missing file or one that cannot be opened leaves the current template untouched; one that is
// too large or malformed empties the report.
void Report::loadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        throw EReportError(QStringLiteral("Шаблон отчёта не найден: %1").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw EReportError(QStringLiteral("Не удалось открыть шаблон отчёта %1: %2").arg(path, file.errorString()));
    // Checked before readAll, so an oversized file is never brought into memory.
    if (file.size() > kMaxTemplateBytes) {
        clear();
        throw EReportError(QStringLiteral("Шаблон отчёта повреждён: файл слишком велик (%1)").arg(path));
    }
    loadFromXml(file.readAll());
}

QByteArray Report::saveToXml() const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("report"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    if (!onStart.isEmpty())
        xml.writeAttribute(QStringLiteral("onStart"), onStart);
    for (const auto &page : pages) {
        xml.writeStartElement(QStringLiteral("page"));
        xml.writeAttribute(QStringLiteral("name"), page->name);
        xml.writeAttribute(QStringLiteral("paperWidth"), number(page->paperWidth));
        xml.writeAttribute(QStringLiteral("paperHeight"), number(page->paperHeight));
        xml.writeAttribute(QStringLiteral("leftMargin"), number(page->leftMargin));
        xml.writeAttribute(QStringLiteral("topMargin"), number(page->topMargin));
        xml.writeAttribute(QStringLiteral("rightMargin"), number(page->rightMargin));
        xml.writeAttribute(QStringLiteral("bottomMargin"), number(page->bottomMargin));
        // 0 is the reader's default for a missing engineHeight, so leaving it out changes nothing
        // on loading.
        if (page->engineHeight > 0)
            xml.writeAttribute(QStringLiteral("engineHeight"), number(page->engineHeight));
        if (!page->visible)
            xml.writeAttribute(QStringLiteral("visible"), QStringLiteral("false"));
        // Page objects come before the bands even if the loaded file mixed them; within each list
        // the order is kept.
        for (const auto &o : page->objects)
            writeObject(xml, *o);
        for (const auto &band : page->bands) {
            xml.writeStartElement(QStringLiteral("band"));
            xml.writeAttribute(QStringLiteral("name"), band->name);
            xml.writeAttribute(QStringLiteral("kind"), QLatin1String(bandKindName(band->kind)));
            xml.writeAttribute(QStringLiteral("height"), number(band->height));
            if (!band->visible)
                xml.writeAttribute(QStringLiteral("visible"), QStringLiteral("false"));
            if (band->canGrow)
                xml.writeAttribute(QStringLiteral("canGrow"), QStringLiteral("true"));
            if (!band->dataSet.isEmpty())
                xml.writeAttribute(QStringLiteral("dataSet"), band->dataSet);
            if (!band->onBeforePrint.isEmpty())
                xml.writeAttribute(QStringLiteral("onBeforePrint"), band->onBeforePrint);
            for (const auto &o : band->objects)
                writeObject(xml, *o);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

// The pointer still belongs to the report and dangles after clear or a new load. Null when no page
// has exactly this name.
ReportPage *Report::findPage(const QString &pageName) const
{
    for (const auto &p : pages)
        if (p->name == pageName)
            return p.get();
    return nullptr;
}

// Searches the pages in order and returns the first match, or null. The report keeps ownership.
ReportObject *Report::findObject(const QString &objectName) const
{
    for (const auto &p : pages)
        if (ReportObject *o = p->findObject(objectName))
            return o;
    return nullptr;
}

// For callers that cannot go on without the object: a missing name throws, where findObject
// returns null.
ReportObject &Report::object(const QString &objectName) const
{
    ReportObject *o = findObject(objectName);
    if (!o)
        throw EReportError(QStringLiteral("В шаблоне отчёта нет объекта %1").arg(objectName));
    return *o;
}

// Only the pointer is kept, so the data set must stay alive for as long as prepare may use it.
// Null unregisters the name.
void Report::setDataSet(const QString &name, ReportDataSet *dataSet)
{
    if (dataSet)
        dataSets_.insert(name, dataSet);
    else
        dataSets_.remove(name);
}

// Null for an unknown name; ReportLayout::dataSet turns that into an error.
ReportDataSet *Report::dataSet(const QString &name) const
{
    return dataSets_.value(name);
}

// Replaces a handler already registered under this name. An empty function is accepted here, but
// calling it from a template fails as if the name were unknown.
void Report::registerHandler(const QString &name, ReportHandler handler)
{
    handlers_.insert(name, std::move(handler));
}

// Only leaves a request. printDataBand acts on it right after a band's own handler, so a request
// made there moves that very band. One made by an object's handler takes effect at the next
// visible data band, or as an extra page if none follows.
void Report::newPage()
{
    newPageRequested_ = true;
}

// Walks the template page by page: page objects and the header at the top of each prepared page,
// data bands below, the footer at the bottom of the height the bands may fill.
class ReportLayout
{
public:
    explicit ReportLayout(Report &report) : report_(report) {}

    void run()
    {
        report_.prepared_.clear();
        // Drops a request made before the preparation began.
        report_.newPageRequested_ = false;
        // Runs before any page is looked at, so it can still show or hide pages, change texts or
        // register data sets.
        call(report_.onStart, nullptr, nullptr, nullptr, -1);
        for (const auto &pagePtr : report_.pages) {
            ReportPage &page = *pagePtr;
            if (!page.visible)
                continue;
            // A visible page gives at least one prepared page, even when its data bands have no
            // rows.
            startPage(page);
            for (const auto &band : page.bands) {
                if (band->kind != ReportBand::MasterData)
                    continue;
                // A band without a data set is printed once, with row -1.
                int rows = 1;
                ReportDataSet *ds = nullptr;
                if (!band->dataSet.isEmpty()) {
                    ds = dataSet(band->dataSet);
                    // Read once before the loop, so rows that a handler adds or removes while the
                    // band prints do not change the number of passes.
                    rows = ds->rowCount();
                }
                for (int row = 0; row < rows; ++row)
                    printDataBand(page, *band, ds ? row : -1);
            }
            finishPage(page, false);
            // A handler of the footer asked for one more (empty) page.
            while (report_.newPageRequested_) {
                // Cleared first because the footer's handler may ask again during finishPage. A
                // handler that asks every time is stopped by the page limit in startPage.
                report_.newPageRequested_ = false;
                startPage(page);
                finishPage(page, false);
            }
        }
    }

private:
    ReportDataSet *dataSet(const QString &name) const
    {
        ReportDataSet *ds = report_.dataSet(name);
        if (!ds)
            throw EReportError(QStringLiteral("Набор данных отчёта не найден: %1").arg(name));
        return ds;
    }

    // An empty name means nothing to call. Arguments that do not apply are null, and row is -1
    // outside the rows of a data set.
    void call(const QString &handler, ReportPage *page, ReportBand *band, ReportObject *object, int row)
    {
        if (handler.isEmpty())
            return;
        const auto it = report_.handlers_.constFind(handler);
        if (it == report_.handlers_.constEnd() || !*it)
            throw EReportError(QStringLiteral("Шаблон отчёта вызывает неизвестную функцию %1").arg(handler));
        // The number of prepared pages doubles as the current page number: 0 in onStart, and 1
        // already in the first page's header, because startPage appends the page before calling
        // handlers.
        ReportEvent event{report_, page, band, object, int(report_.prepared_.size()), row};
        (*it)(event);
    }

    QString substitute(const QString &text, ReportBand *band, int row)
    {
        // Matches [Name."field"], with neither brackets, quotes nor dots in the name. Other text
        // in brackets stays as it is.
        static const QRegularExpression field(QStringLiteral(R"re(\[([^\[\]".]+)\."([^"\]]+)"\])re"));
        if (!text.contains(QLatin1Char('[')))
            return text;
        QString out;
        qsizetype last = 0;
        auto it = field.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            out += text.mid(last, m.capturedStart() - last);
            const QString name = m.captured(1);
            ReportDataSet *ds = dataSet(name);
            // Only the band's own data set follows the current row; any other is read at row 0. In
            // row 4 of a band over Items, [Items."Price"] reads row 4 while [Firm."Title"] reads
            // row 0.
            const int r = (band && band->dataSet == name && row >= 0) ? row : 0;
            // A data set without rows gives an empty text instead of being asked for a row it does
            // not have.
            if (r < ds->rowCount())
                out += ds->text(r, m.captured(2));
            // The search runs over the original text only, so a value that itself contains [A."b"]
            // is printed literally.
            last = m.capturedEnd();
        }
        out += text.mid(last);
        return out;
    }

    // Texts of a band's visible memos, by memo.
    using MemoTexts = QHash<const ReportObject *, QString>;

    // texts: the memos' texts when the band prints a part of its texts; handlers: whether the
    // objects' handlers run (once for a band, not again for its continued parts).
    void emitObjects(ReportPage &page, ReportBand *band, const std::vector<std::unique_ptr<ReportObject>> &objects,
                     double x, double y, int row, double growth = 0, const MemoTexts *texts = nullptr,
                     bool handlers = true)
    {
        // A handler must not add or remove objects of the list being walked, since that would
        // invalidate the vector's iterators.
        for (const auto &o : objects) {
            // Runs before the visibility check and the substitution, so a handler can hide its
            // object or change its text for this row.
            if (handlers)
                call(o->onBeforePrint, &page, band, o.get(), row);
            if (!o->visible)
                continue;
            QString text;
            if (o->kind == ReportObject::Memo)
                text = texts ? texts->value(o.get()) : substitute(o->text, band, row);
            PreparedItem item = itemOf(*o, x, y, text);
            // The boxes of a grown row stay one row: each grows as much as the band.
            if (item.kind == ReportObject::Memo)
                item.rect.setHeight(item.rect.height() + growth);
            // Looked up anew for each item, so it goes to the page startPage appended last.
            current().items.append(item);
        }
    }

    // Hidden memos are left out, so they do not make a band grow. The keys are the template
    // objects themselves, whose width and font the measuring needs.
    MemoTexts textsOf(ReportBand &band, int row)
    {
        MemoTexts texts;
        for (const auto &o : band.objects)
            if (o->visible && o->kind == ReportObject::Memo)
                texts.insert(o.get(), substitute(o->text, &band, row));
        return texts;
    }

    // How much taller than its template height a growing band must be for its memos' texts.
    static double growthOf(const MemoTexts &texts)
    {
        // The largest excess over all memos, never below 0. Two memos of height 5 whose texts need
        // 12 and 8 give 7.
        double growth = 0;
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            if (!it.value().isEmpty())
                growth = std::max(growth, memoTextHeight(*it.key(), it.value()) - it.key()->height);
        return growth;
    }

    // Needs a started page. The reference must not be held across startPage, which appends to the
    // list and may move its elements.
    PreparedPage &current() { return report_.prepared_.last(); }

    // The first band of that kind, or null when the page has none.
    ReportBand *bandOf(ReportPage &page, ReportBand::Kind kind) const
    {
        for (const auto &b : page.bands)
            if (b->kind == kind)
                return b.get();
        return nullptr;
    }

    void startPage(ReportPage &page)
    {
        // Also what ends a run whose handlers keep asking for new pages.
        if (report_.prepared_.size() >= kReportMaxPreparedPages)
            throw EReportError(QStringLiteral("Отчёт превысил %1 страниц").arg(kReportMaxPreparedPages));
        PreparedPage prepared;
        prepared.templatePage = page.name;
        prepared.paperWidth = page.paperWidth;
        prepared.paperHeight = page.paperHeight;
        // Appended before anything is emitted, because emitObjects writes to the last prepared
        // page and the handlers get its number from the list.
        report_.prepared_.append(prepared);
        // Page objects are emitted anew on every prepared page, and their handlers run each time.
        emitObjects(page, nullptr, page.objects, page.leftMargin, page.topMargin, -1);
        cursor_ = 0;
        if (ReportBand *header = bandOf(page, ReportBand::PageHeader)) {
            call(header->onBeforePrint, &page, header, nullptr, -1);
            // Checked after the handler, which may hide the header; the rows then start at 0
            // instead of below it.
            if (header->visible) {
                emitObjects(page, header, header->objects, page.leftMargin, page.topMargin, -1);
                cursor_ = header->height;
            }
        }
    }

    // goesOn: the page's bands continue on the next page.
    void finishPage(ReportPage &page, bool goesOn)
    {
        // Set before the footer's handler runs, so that it can tell a page with more rows to come
        // from the last one.
        report_.pageGoesOn_ = goesOn;
        if (ReportBand *footer = bandOf(page, ReportBand::PageFooter)) {
            call(footer->onBeforePrint, &page, footer, nullptr, -1);
            if (footer->visible) {
                // The footer sits at the bottom unless the rows already reach further. With a
                // usable height of 277 and a footer of 10 it starts at 267, but at 270 if the
                // cursor is there.
                const double top = std::max(cursor_, page.usableHeight() - footer->height);
                emitObjects(page, footer, footer->objects, page.leftMargin, page.topMargin + top, -1);
            }
        }
        report_.pageGoesOn_ = false;
    }

    // Reserves room according to the footer's visibility as it is now; its handler runs only
    // later, in finishPage.
    double footerHeight(ReportPage &page) const
    {
        ReportBand *footer = bandOf(page, ReportBand::PageFooter);
        return footer && footer->visible ? footer->height : 0;
    }

    void printDataBand(ReportPage &page, ReportBand &band, int row)
    {
        // Runs before the measuring, so the texts it sets count towards the growth. Handlers of
        // the band's objects run only in emitObjects, after the height is fixed.
        call(band.onBeforePrint, &page, &band, nullptr, row);
        // Returns before the page request is looked at, so a request made by a hidden band waits
        // for the next visible one.
        if (!band.visible)
            return;
        const double growth = band.canGrow ? growthOf(textsOf(band, row)) : 0;
        const double height = band.height + growth;
        const double limit = page.usableHeight() - footerHeight(page);
        // The tiny tolerance absorbs rounding errors from adding up row heights, here and in the
        // comparisons below.
        const bool pageHasRows = cursor_ > headerHeight(page) + 1e-9;
        // A growing band taller than a whole page starts where it is and goes on over the pages.
        const bool tallerThanAPage = band.canGrow && height > limit - headerHeight(page) + 1e-9;
        // With a limit of 267 and the cursor at 260, a band of height 8 would end at 268 and moves
        // to a new page. On a page without rows it is printed even if too tall, since another
        // empty page would not help.
        if (report_.newPageRequested_ || (pageHasRows && !tallerThanAPage && cursor_ + height > limit + 1e-9)) {
            // Cleared before the page change, so that a request made by the footer or header
            // handlers during it is not lost.
            report_.newPageRequested_ = false;
            finishPage(page, true);
            startPage(page);
        }
        if (tallerThanAPage && cursor_ + height > limit + 1e-9) {
            printInParts(page, band, row);
            return;
        }
        // Reached when the band fits or when it cannot be split; the cursor then moves down by the
        // grown height.
        emitObjects(page, &band, band.objects, page.leftMargin, page.topMargin + cursor_, row, growth);
        cursor_ += height;
    }

    // Prints a growing band whose texts do not fit into the room left: each page takes as much of
    // every text as fits (cut between words where it can be), the rest goes on on the next page,
    // until every text is printed. The objects' handlers run once, with the first part; on the
    // parts that follow, a memo printed whole in the first part shows its text again when it has
    // no handler (a row number, a country) and stays empty when it has one (a figure counted once).
    void printInParts(ReportPage &page, ReportBand &band, int row)
    {
        // Taken once, before the objects' handlers run: all parts are cut from these texts, and
        // repeated memos get theirs from here again.
        const MemoTexts whole = textsOf(band, row);
        MemoTexts rest = whole;
        QSet<const ReportObject *> repeated;
        bool first = true;
        for (;;) {
            const double limit = page.usableHeight() - footerHeight(page);
            // How much the band may grow on this page. With a limit of 267, the cursor at 200 and
            // a band height of 5 this is 62; it stays 0 when even the template height does not
            // fit.
            const double room = std::max(0.0, limit - cursor_ - band.height);
            const double needed = growthOf(rest);
            if (needed <= room + 1e-9) {
                // The last part takes only the height it still needs. If all fits at once this is
                // also the first part, and the handlers run here.
                emitObjects(page, &band, band.objects, page.leftMargin, page.topMargin + cursor_, row, needed, &rest, first);
                cursor_ += band.height + needed;
                return;
            }
            MemoTexts part, next;
            bool starved = false;
            for (auto it = rest.cbegin(); it != rest.cend(); ++it) {
                const QString &text = it.value();
                // The growth comes on top of each memo's own template height, as it does for the
                // boxes in emitObjects.
                const qsizetype fits = text.isEmpty() ? 0 : memoTextFitting(*it.key(), text, it.key()->height + room);
                starved = starved || (!text.isEmpty() && fits == 0);
                // Both cuts use the same position, so the parts put together give the whole text
                // again.
                part.insert(it.key(), text.left(fits));
                next.insert(it.key(), text.mid(fits));
            }
            const bool pageHasRows = cursor_ > headerHeight(page) + 1e-9;
            if (starved && pageHasRows) {
                // Not one line of a text fits below the rows already here: start on a new page.
                finishPage(page, true);
                startPage(page);
                // Nothing was printed, so rest and first stay as they are. The fresh page has no
                // rows, so this branch cannot be taken twice in a row.
                continue;
            }
            if (starved) {
                // Less room than one line on an empty page: print what there is, cut at the page.
                emitObjects(page, &band, band.objects, page.leftMargin, page.topMargin + cursor_, row, room, &rest, first);
                cursor_ += band.height + room;
                return;
            }
            if (first) {
                // Decided once, from the first part: the memo had text, all of it fitted, and it
                // has no handler.
                for (auto it = whole.cbegin(); it != whole.cend(); ++it)
                    if (next.value(it.key()).isEmpty() && !it.value().isEmpty() && it.key()->onBeforePrint.isEmpty())
                        repeated.insert(it.key());
            }
            emitObjects(page, &band, band.objects, page.leftMargin, page.topMargin + cursor_, row, room, &part, first);
            cursor_ += band.height + room;
            first = false;
            // Nothing left but the repeated texts: the band is done.
            if (std::all_of(next.cbegin(), next.cend(), [](const QString &t) { return t.isEmpty(); }))
                return;
            // Added only after the check for remaining text. Added earlier, these texts would
            // never run out and the band would never end.
            for (const ReportObject *o : repeated)
                next.insert(o, whole.value(o));
            rest = next;
            finishPage(page, true);
            startPage(page);
        }
    }

    // Must agree with where startPage leaves the cursor, as the cursor standing below this height
    // is what tells that a page has rows.
    double headerHeight(ReportPage &page) const
    {
        ReportBand *header = bandOf(page, ReportBand::PageHeader);
        return header && header->visible ? header->height : 0;
    }

    Report &report_;
    double cursor_ = 0; // millimetres below the top margin
};

void Report::prepare()
{
    // Counts every attempt, including those that fail.
    ++preparations_;
    preparing_ = true;
    try {
        ReportLayout(*this).run();
    } catch (...) {
        // No partial report is left behind. The flags are reset because an exception from a footer
        // handler leaves finishPage before it clears pageGoesOn_.
        prepared_.clear();
        newPageRequested_ = false;
        pageGoesOn_ = false;
        preparing_ = false;
        throw;
    }
    // A request can still be pending here, for example from onStart when no page is visible.
    newPageRequested_ = false;
    preparing_ = false;
}

} // namespace platform
