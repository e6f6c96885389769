#pragma once
// The editor's tests: the main window over a fixture with the editor registered and the register
// open, and what the cases share (a cover that passes the checks, a goods row typed into its
// panel, a column of a saved carnet).
#include "editing/EditForm.h"
#include "editing/EditFormGoods.h"
#include "editing/EditView.h"

#include "carnet/ShellTestEnv.h"
#include "globals/DayNumbers.h"
#include "platform/QueryParams.h"
#include "platform/RichEdit.h"
#include "platform/RtfReader.h"

#include "editing/GoodsEditGrid.h"
#include "editing/OnceGoodsPanel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

inline const QString kUser = QStringLiteral("Иванов");
constexpr quint32 kEventNew = 0x40007302;
constexpr quint32 kEventEdit = 0x40007301;

inline qint64 today()
{
    return DateToDayNumber(QDate::currentDate());
}

// The main window over a fixture with the editor registered, the register open.
struct EditEnv
{
    EditEnv() : shell(kUser, 2)
    {
        shell.open();
        RegisterEditView(*shell.main, DM->Services());
        shell.main->hooks.EditIsModified = [](QWidget *edit) {
            auto *editor = qobject_cast<TfEdit *>(edit);
            return editor && editor->IsModified();
        };
    }

    ShellTestEnv shell;
    TfMain &main() { return *shell.main; }
    ScriptedDialogs &dialogs() { return shell.fx.dialogs; }
    TfEdit *edit() { return qobject_cast<TfEdit *>(shell.main->View(QStringLiteral("fEdit"))); }

    // The register's "Новый": the editor on a fresh buffer.
    TfEdit &newCarnet()
    {
        fList->aNewExecute();
        QCoreApplication::processEvents();
        return *edit();
    }

    // The main window's "Редактировать" on the carnet of that id.
    TfEdit &editCarnet(int id)
    {
        ShellTestEnv::reload();
        ShellTestEnv::locate(id);
        shell.main->aEdit->trigger();
        QCoreApplication::processEvents();
        return *edit();
    }

    int events(quint32 id) const { return int(shell.fx.events.eventsWithId(id).size()); }
};

// A cover that passes the checks: holder, intended use and a sum in words.
inline void fillCover(TfEdit &edit)
{
    edit.RichEditHN->setPlainText(QStringLiteral("Holder Ltd"));
    edit.RichEditHA->setPlainText(QStringLiteral("1 Main Street"));
    edit.RichEditIntended->setPlainText(QStringLiteral("Exhibition"));
    edit.MemoSumma->setPlainText(QStringLiteral("the sum"));
}

// Adds a goods row through its panel, as typed.
inline void addGoods(TfEdit &edit, const QString &description, const QString &count, const QString &value,
              const QString &country = QStringLiteral("DE"))
{
    edit.aGoodsInfoExecute();
    QCoreApplication::processEvents();
    edit.GoodsPage->aAddGoodsExecute();
    QVERIFY(edit.GoodsPage->GoodsGrid);
    TOnceGoodsPanel *panel = edit.GoodsPage->GoodsGrid->ActivePanel();
    QVERIFY(panel);
    panel->rcf2Goods->setPlainText(description);
    panel->f3Count->setText(count);
    panel->f4Weight->setText(QStringLiteral("1"));
    panel->f5Value->setText(value);
    panel->f6Country->setText(country);
    edit.GoodsPage->CommitActiveRow();
    edit.aMainInfoExecute();
}

inline QVariant column(int id, const QString &name)
{
    platform::Params params;
    params.add(QStringLiteral("id"), platform::ParamType::Integer).setAsInteger(id);
    return DM->ASQLite3DBd.scalar(QStringLiteral("select ") + name + QStringLiteral(" from Ccod where id = :id"),
                                  params);
}

inline int rows(const QString &table, const QString &where)
{
    return ShellTestEnv::count(table, where);
}

inline QString plainOf(const QVariant &rtf)
{
    return platform::rtfToPlainText(rtf.toByteArray()).trimmed();
}
