#pragma once
// The form layout store: a window's position and size, the geometry of its named widgets, the
// sizes of its splitters and the widths and order of its table columns, kept per form in one XML
// file (StorageCarnet.xml).
//
// File: root <ParamsOfForms>, one child per form in the order last stored. A component element is
// named after the widget's class (nobody reads the name) with the attributes Name, Height, Left,
// Top, Width. A form's element holds one element per named widget of the form, at one level,
// in creation order. Column children:
//   table or tree view whose model names its fields (headerData(section, Horizontal,
//     kLayoutFieldNameRole)): one <Col Width FieldName Index> per visual position; restoring moves
//     the column of that field back to that position and gives it the width (hidden columns keep
//     theirs);
//   other table or tree views: one <Col Width Index> per column;
//   splitters: one <Col Width Index> per pane, Width being the pane's size along the splitter.
// Tool bars and tool buttons, pop-up windows, widgets without a name (or with Qt's own "qt_"
// names) and widgets that keep a layout of their own (forms embedded in another form) are not
// stored. A grid with the property kNoColumnLayoutProperty set to true is stored with its five
// attributes only.
//
// A value of 0 or a missing/non-numeric attribute leaves that property as it is. Geometry is
// applied to the form and to widgets placed freely (not by a layout or a splitter).
#include <QString>
#include <QtGlobal>

class QWidget;

// The model role under which a grid's model gives a column's field name (the value of
// platform::ClientDataSetModel::FieldNameRole).
inline constexpr int kLayoutFieldNameRole = Qt::UserRole + 1;

// A grid whose columns are laid out by its owner alone: setProperty(kNoColumnLayoutProperty, true).
inline constexpr char kNoColumnLayoutProperty[] = "pelmaroNoColumnLayout";

// Restores form from fileName (environment variables expanded). Nothing happens for a null form,
// a form without a name, or a missing or unreadable file. Never raises.
void LoadFormParams(QWidget *form, const QString &fileName);

// Stores form into fileName (environment variables expanded), replacing its earlier element and
// moving it to the end. The file is replaced through a temporary file. A file that cannot be
// parsed is kept as fileName + ".bad" and the store starts from the common copy (or an empty
// document when that cannot be read either), so the other forms' layouts survive. Raises
// platform::Exception when the file cannot be written.
void SaveFormParams(QWidget *form, const QString &fileName);

// The user's copy: the application-data folder + "/StorageCarnet.xml".
QString UserLayoutPath();
// The common copy installed with the program: the common application-data folder +
// "/StorageCarnet.xml".
QString CommonLayoutPath();

// On create: restores from the user's copy when it exists and can be read, else from the common
// copy. Marks form as keeping its own layout (a form that holds it leaves it out). True when the
// copy read held the form's layout. Never raises.
bool RestoreLayout(QWidget *form);
// On destroy: stores into the user's copy. Never raises; false with the reason in *error when the
// file could not be written (the caller logs it).
bool StoreLayout(QWidget *form, QString *error = nullptr);
