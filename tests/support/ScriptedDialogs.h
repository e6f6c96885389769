#pragma once
// A dialog provider for tests: records every message and dialog, answers from scripted queues.
// Installed for the lifetime of the object; an unscripted question gets the default answer
// (the first of OK / Yes / Cancel offered, an empty path, a rejected dialog).
#include "platform/Dialogs.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ScriptedDialogs
{
public:
    struct Message
    {
        platform::MsgKind kind;
        QString caption;
        QString text;
        int buttons;
    };

    ScriptedDialogs();
    ~ScriptedDialogs();

    // Answers queued in order.
    void answerMessage(int button) { messageAnswers_.append(button); }
    void answerPath(const QString &path) { pathAnswers_.append(path); }
    // The function gets the dialog (already built, not shown), may fill its widgets, and returns
    // the result exec() should give; accept()/reject() calls on the dialog are honoured as well.
    void answerDialog(std::function<int(QDialog *)> handler) { dialogAnswers_.append(std::move(handler)); }

    const QList<Message> &messages() const { return state_->messages; }
    QStringList messageTexts() const;
    const QStringList &dialogTitles() const { return state_->dialogTitles; }
    void clear() { state_->messages.clear(); state_->dialogTitles.clear(); }

private:
    friend class ScriptedProvider;
    struct State
    {
        QList<Message> messages;
        QStringList dialogTitles;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    QList<int> messageAnswers_;
    QStringList pathAnswers_;
    QList<std::function<int(QDialog *)>> dialogAnswers_;
    std::unique_ptr<platform::DialogProvider> previous_;
};
