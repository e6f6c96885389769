/*
 * Answers the program's dialogs from a script. Creating a ScriptedDialogs installs a
 * ScriptedProvider and keeps the provider it displaced, which the destructor puts back, so nested
 * objects must end in reverse order of creation. Messages and dialog titles are recorded before
 * they are answered, while path requests are only answered. Each answer comes from the front of
 * its queue, or is a default once that queue is empty.
 */
#include "support/ScriptedDialogs.h"

class ScriptedProvider : public platform::DialogProvider
{
public:
    explicit ScriptedProvider(ScriptedDialogs *owner) : owner_(owner) {}

    int message(platform::MsgKind kind, const QString &caption, const QString &text, int buttons) override
    {
        owner_->state_->messages.append({kind, caption, text, buttons});
        if (!owner_->messageAnswers_.isEmpty())
            return owner_->messageAnswers_.takeFirst();
        // With Yes and No offered and nothing queued, the answer is Yes.
        for (int b : {platform::mbOK, platform::mbYes, platform::mbCancel, platform::mbNo})
            if (buttons & b)
                return b;
        return platform::mbOK;
    }
    QString selectFolder(const QString &, const QString &) override { return nextPath(); }
    QString openFile(const QString &, const QString &, const QString &) override { return nextPath(); }
    QString saveFile(const QString &, const QString &, const QString &) override { return nextPath(); }
    int exec(QDialog *dialog) override
    {
        owner_->state_->dialogTitles.append(dialog->windowTitle());
        if (owner_->dialogAnswers_.isEmpty())
            return QDialog::Rejected;
        auto handler = owner_->dialogAnswers_.takeFirst();
        // Marks the result as undecided, since Rejected is 0 and Accepted is 1. A handler that
        // calls accept() and returns 0 therefore still yields 1.
        dialog->setResult(-1);
        const int answer = handler(dialog);
        // A handler that pressed a button (accept/reject/done) decides the result itself.
        return dialog->result() != -1 ? dialog->result() : answer;
    }

private:
    QString nextPath() { return owner_->pathAnswers_.isEmpty() ? QString() : owner_->pathAnswers_.takeFirst(); }
    ScriptedDialogs *owner_;
};

ScriptedDialogs::ScriptedDialogs()
{
    previous_ = platform::setDialogProvider(std::make_unique<ScriptedProvider>(this));
}

ScriptedDialogs::~ScriptedDialogs()
{
    platform::setDialogProvider(std::move(previous_));
}

QStringList ScriptedDialogs::messageTexts() const
{
    QStringList out;
    for (const Message &m : state_->messages)
        out.append(m.text);
    return out;
}
