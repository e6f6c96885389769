#include "globals/FormLayoutStore.h"

#include "globals/StringTools.h"
#include "globals/FileHelpers.h"
#include "platform/Exception.h"
#include "platform/XmlDepth.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <map>
#include <vector>

namespace {

constexpr int kCommonAppData = 35;
constexpr char kFileName[] = "StorageCarnet.xml";
constexpr char kRootName[] = "ParamsOfForms";
// Set on every widget that keeps a layout of its own, so a form holding it leaves it out.
constexpr char kOwnLayoutProperty[] = "pelmaroOwnLayout";

// One element of the file. Attributes keep their order, which QDom would not.
struct Node
{
    QString name;
    QList<QPair<QString, QString>> attributes;
    std::vector<Node> children;

    bool has(const QString &key) const
    {
        for (const auto &a : attributes)
            if (a.first == key)
                return true;
        return false;
    }
    QString value(const QString &key) const
    {
        for (const auto &a : attributes)
            if (a.first == key)
                return a.second;
        return QString();
    }
    // The attribute as an integer; false when missing or not a number.
    bool integer(const QString &key, int &out) const
    {
        if (!has(key))
            return false;
        bool ok = false;
        const int v = value(key).trimmed().toInt(&ok);
        if (ok)
            out = v;
        return ok;
    }
    void set(const QString &key, const QString &v) { attributes.append({key, v}); }
    void set(const QString &key, int v) { set(key, QString::number(v)); }
};

Node emptyRoot()
{
    Node root;
    root.name = QLatin1String(kRootName);
    return root;
}

// Parses a whole document; false when it is not well-formed or has no root element.
bool parse(const QByteArray &data, Node &root)
{
    // The tree is built and freed level by level: a file nested too deep is refused first.
    if (!platform::xmlDepthError(data).isEmpty())
        return false;
    QXmlStreamReader reader(data);
    std::vector<Node *> stack;
    Node result;
    bool haveRoot = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            Node node;
            node.name = reader.name().toString();
            for (const QXmlStreamAttribute &a : reader.attributes())
                node.attributes.append({a.qualifiedName().toString(), a.value().toString()});
            if (stack.empty()) {
                if (haveRoot)
                    return false;
                result = std::move(node);
                haveRoot = true;
                stack.push_back(&result);
            } else {
                stack.back()->children.push_back(std::move(node));
                stack.push_back(&stack.back()->children.back());
            }
        } else if (reader.isEndElement()) {
            if (stack.empty())
                return false;
            stack.pop_back();
        }
    }
    if (reader.hasError() || !haveRoot)
        return false;
    root = std::move(result);
    return true;
}

// Reads and parses a file; false when it is missing, unreadable or malformed.
bool readFile(const QString &path, Node &root)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    return parse(data, root);
}

void writeNode(QXmlStreamWriter &writer, const Node &node)
{
    writer.writeStartElement(node.name);
    for (const auto &a : node.attributes)
        writer.writeAttribute(a.first, a.second);
    for (const Node &child : node.children)
        writeNode(writer, child);
    writer.writeEndElement();
}

QByteArray serialize(const Node &root)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    writer.writeStartDocument(QStringLiteral("1.0"), true);
    writeNode(writer, root);
    writer.writeEndDocument();
    return out;
}

bool isToolBarLike(const QWidget *w)
{
    return qobject_cast<const QToolBar *>(w) || qobject_cast<const QToolButton *>(w);
}

bool isStoredName(const QString &name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// The named widgets of a form in creation order, at one level. Windows of their own (dialogs,
// menus), tool bars with their buttons and embedded forms with their own layout are left out
// with everything inside them.
void collectControls(const QWidget *owner, QList<QWidget *> &out)
{
    for (QObject *object : owner->children()) {
        auto *w = qobject_cast<QWidget *>(object);
        if (!w || w->isWindow() || isToolBarLike(w) || w->property(kOwnLayoutProperty).toBool())
            continue;
        if (isStoredName(w->objectName()))
            out.append(w);
        collectControls(w, out);
    }
}

// The column header of a grid whose columns are stored, or null.
QHeaderView *columnHeader(QWidget *w)
{
    if (w->property(kNoColumnLayoutProperty).toBool())
        return nullptr;
    if (auto *table = qobject_cast<QTableView *>(w))
        return table->horizontalHeader();
    if (auto *tree = qobject_cast<QTreeView *>(w))
        return tree->header();
    return nullptr;
}

QString fieldNameOf(const QHeaderView *header, int logical)
{
    const QAbstractItemModel *model = header->model();
    if (!model)
        return QString();
    return model->headerData(logical, Qt::Horizontal, kLayoutFieldNameRole).toString();
}

// A grid whose model names its fields keeps the order of its columns too.
bool hasFieldNames(const QHeaderView *header)
{
    for (int i = 0; i < header->count(); ++i)
        if (!fieldNameOf(header, i).isEmpty())
            return true;
    return false;
}

// Geometry is ours to set only for windows and for widgets placed freely in their parent.
bool placedFreely(const QWidget *w)
{
    if (w->isWindow())
        return true;
    const QWidget *parent = w->parentWidget();
    return parent && !parent->layout() && !qobject_cast<const QSplitter *>(parent);
}

void applyColumn(QHeaderView *header, const Node &col)
{
    int width = 0, index = 0;
    if (!col.integer(QStringLiteral("Width"), width) || !col.integer(QStringLiteral("Index"), index))
        return;
    const int count = header->count();
    if (index < 0 || index >= count)
        return;
    if (hasFieldNames(header)) {
        if (!col.has(QStringLiteral("FieldName")))
            return;
        const QString fieldName = col.value(QStringLiteral("FieldName"));
        for (int visual = index; visual < count; ++visual) {
            if (fieldNameOf(header, header->logicalIndex(visual)) == fieldName) {
                if (visual != index)
                    header->moveSection(visual, index);
                break;
            }
        }
        const int logical = header->logicalIndex(index);
        // A zero width would make the column vanish without hiding it.
        if (logical >= 0 && !header->isSectionHidden(logical) && width > 0)
            header->resizeSection(logical, width);
    } else if (width > 0) {
        header->resizeSection(index, width);
    }
}

void applySplitter(QSplitter *splitter, const Node &element)
{
    QList<int> sizes = splitter->sizes();
    bool changed = false;
    for (const Node &child : element.children) {
        int width = 0, index = 0;
        if (child.name != QLatin1String("Col") || !child.integer(QStringLiteral("Width"), width) ||
            !child.integer(QStringLiteral("Index"), index))
            continue;
        if (index < 0 || index >= sizes.size() || width < 0)
            continue;
        sizes[index] = width;
        changed = true;
    }
    if (changed)
        splitter->setSizes(sizes);
}

void applyComponent(QWidget *w, const Node &element)
{
    if (!w || isToolBarLike(w))
        return;
    try {
        if (placedFreely(w)) {
            int v = 0;
            if (element.integer(QStringLiteral("Height"), v) && v != 0)
                w->resize(w->width(), v);
            if (element.integer(QStringLiteral("Left"), v) && v != 0)
                w->move(v, w->y());
            if (element.integer(QStringLiteral("Top"), v) && v != 0)
                w->move(w->x(), v);
            if (element.integer(QStringLiteral("Width"), v) && v != 0)
                w->resize(v, w->height());
        }
        if (auto *splitter = qobject_cast<QSplitter *>(w))
            applySplitter(splitter, element);
        QHeaderView *header = columnHeader(w);
        QList<QWidget *> owned;
        bool ownedKnown = false;
        for (const Node &child : element.children) {
            if (child.name == QLatin1String("Col")) {
                if (header)
                    applyColumn(header, child);
            } else if (child.name == QLatin1String("Row")) {
                // Panel heights of control grids; no such grid here.
            } else {
                if (!child.has(QStringLiteral("Name")))
                    continue;
                if (!ownedKnown) {
                    collectControls(w, owned);
                    ownedKnown = true;
                }
                const QString name = child.value(QStringLiteral("Name"));
                for (QWidget *candidate : owned) {
                    if (candidate->objectName() == name) {
                        applyComponent(candidate, child);
                        break;
                    }
                }
            }
        }
    } catch (...) {
        // A bad element restores less; it never stops the form.
    }
}

void writeColumns(QWidget *w, Node &element)
{
    if (auto *splitter = qobject_cast<QSplitter *>(w)) {
        const QList<int> sizes = splitter->sizes();
        for (int i = 0; i < sizes.size(); ++i) {
            Node col;
            col.name = QStringLiteral("Col");
            col.set(QStringLiteral("Width"), sizes[i]);
            col.set(QStringLiteral("Index"), i);
            element.children.push_back(std::move(col));
        }
        return;
    }
    QHeaderView *header = columnHeader(w);
    if (!header)
        return;
    const bool named = hasFieldNames(header);
    for (int i = 0; i < header->count(); ++i) {
        Node col;
        col.name = QStringLiteral("Col");
        if (named) {
            const int logical = header->logicalIndex(i);
            col.set(QStringLiteral("Width"), header->sectionSize(logical));
            col.set(QStringLiteral("FieldName"), fieldNameOf(header, logical));
        } else {
            col.set(QStringLiteral("Width"), header->sectionSize(i));
        }
        col.set(QStringLiteral("Index"), i);
        element.children.push_back(std::move(col));
    }
}

// A class name as an XML element name: a namespaced class such as "platform::RichEdit" would read
// as an undeclared prefix and make the whole file unreadable.
QString elementNameOf(const char *className)
{
    QString name = QString::fromLatin1(className).replace(QLatin1String("::"), QLatin1String("."));
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
                           u == '.' || u == '-';
        if (!plain)
            c = QLatin1Char('_');
    }
    if (name.isEmpty() || !(name.at(0).isLetter() || name.at(0) == QLatin1Char('_')))
        name.prepend(QLatin1Char('_'));
    return name;
}

Node componentElement(QWidget *w)
{
    Node element;
    element.name = elementNameOf(w->metaObject()->className());
    element.set(QStringLiteral("Name"), w->objectName());
    const QPoint pos = w->pos();
    element.set(QStringLiteral("Height"), w->height());
    element.set(QStringLiteral("Left"), pos.x());
    element.set(QStringLiteral("Top"), pos.y());
    element.set(QStringLiteral("Width"), w->width());
    writeColumns(w, element);
    return element;
}

// The form's element with one element per named widget of it.
Node formElement(QWidget *form)
{
    Node element = componentElement(form);
    QList<QWidget *> controls;
    collectControls(form, controls);
    for (QWidget *w : controls)
        element.children.push_back(componentElement(w));
    return element;
}

void markOwnLayout(QWidget *form)
{
    form->setProperty(kOwnLayoutProperty, true);
}

} // namespace

namespace {

// LoadFormParams; true when the file held an element for the form.
bool loadForm(QWidget *form, const QString &fileName)
{
    if (!form)
        return false;
    try {
        markOwnLayout(form);
        const QString name = form->objectName();
        if (name.isEmpty())
            return false;
        Node root;
        if (!readFile(ExpandEnvW(fileName), root))
            return false;
        for (const Node &child : root.children) {
            if (child.has(QStringLiteral("Name")) && child.value(QStringLiteral("Name")) == name) {
                applyComponent(form, child);
                return true;
            }
        }
    } catch (...) {
        // A layout that cannot be restored leaves the form as designed.
    }
    return false;
}

} // namespace

void LoadFormParams(QWidget *form, const QString &fileName)
{
    loadForm(form, fileName);
}

void SaveFormParams(QWidget *form, const QString &fileName)
{
    if (!form)
        return;
    markOwnLayout(form);
    const QString name = form->objectName();
    if (name.isEmpty())
        return;
    const QString path = ExpandEnvW(fileName);
    Node root;
    if (QFileInfo::exists(path) && !readFile(path, root)) {
        // Keep the damaged file for inspection and rebuild from the common copy, so one bad
        // write does not cost the other forms their layouts.
        const QString bad = path + QStringLiteral(".bad");
        QFile::remove(bad);
        QFile::rename(path, bad);
        const QString common = CommonLayoutPath();
        if (QFileInfo(common).absoluteFilePath() == QFileInfo(path).absoluteFilePath() ||
            !readFile(common, root))
            root = emptyRoot();
    } else if (!QFileInfo::exists(path)) {
        root = emptyRoot();
    }
    for (auto it = root.children.begin(); it != root.children.end(); ++it) {
        if (it->has(QStringLiteral("Name")) && it->value(QStringLiteral("Name")) == name) {
            root.children.erase(it);
            break;
        }
    }
    root.children.push_back(formElement(form));
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    SaveStringToFileW(serialize(root), path);
}

QString UserLayoutPath()
{
    return JoinPathW(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                     QLatin1String(kFileName));
}

QString CommonLayoutPath()
{
    return JoinPathW(SpecialFolderPath(kCommonAppData), QLatin1String(kFileName));
}

bool RestoreLayout(QWidget *form)
{
    if (!form)
        return false;
    try {
        const QString user = UserLayoutPath();
        Node probe;
        // A damaged user's copy is replaced at the next store; until then the common copy serves.
        if (FileExistsW(user) && readFile(user, probe))
            return loadForm(form, user);
        return loadForm(form, CommonLayoutPath());
    } catch (...) {
        markOwnLayout(form);
    }
    return false;
}

bool StoreLayout(QWidget *form, QString *error)
{
    try {
        SaveFormParams(form, UserLayoutPath());
        return true;
    } catch (const std::exception &e) {
        if (error)
            *error = platform::errorMessage(e);
    } catch (...) {
        if (error)
            *error = QStringLiteral("unknown error");
    }
    return false;
}
