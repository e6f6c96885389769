#pragma once
// A wait popup for long work done on the GUI thread: a frameless, top-most tool window that never
// takes the focus, with a text, an icon and an optional progress bar. It comes up only when the
// work lasts longer than ShowDelay and then fades in over FadeTime.
//
// Widgets live on the GUI thread only, so the window cannot paint from a thread of its own. Work
// run off the GUI thread (platform::BackgroundWork) writes the position from there, and the
// window goes on by its own timer while the GUI thread's event loop runs. Work that still runs on
// the GUI thread keeps it alive instead: every write of the position there (and every Pump())
// lets pending paint and timer events run, at most once per TickMs, with user input held back so
// that the rest of the program cannot be re-entered while the work runs.
//
// Usage: create it (an empty text gives the default text), SetPosition(IntToPosition(...)) as the
// work advances, destroy it when done. Without a QApplication (a console program) nothing is
// shown and the object only keeps its properties.
#include "platform/Exception.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

class QPainter;
class QTimer;
class QWidget;

PELMARO_EXCEPTION(EThreadWindow, platform::Exception);

class TThreadWindow
{
public:
    // Milliseconds since some fixed point; tests pass their own clock.
    using Clock = std::function<qint64()>;

    // Property codes of SendProperty / QueryProperty.
    enum PropertyCode : int {
        pcActive = 1,
        pcBackColor = 2,
        pcTextColor = 3,
        pcIcon = 4,
        pcIconStep = 5,
        pcIconSize = 6,
        pcBounds = 7,
        pcText = 8,
        pcAlpha = 9,
        pcFont = 10,
    };

    static constexpr int ShowDelay = 500; // ms from activation to the window's creation
    static constexpr int FadeTime = 1000; // ms of fade-in
    static constexpr int TickMs = 10;     // the least time between two pumps
    static constexpr int MaxPosition = 1000;

    static QString defaultText(); // "Дождитесь окончания текущей операции!"

    explicit TThreadWindow(const QString &text = QString(), Clock clock = Clock());
    ~TThreadWindow();
    TThreadWindow(const TThreadWindow &) = delete;
    TThreadWindow &operator=(const TThreadWindow &) = delete;

    // -1 no bar, 0..1000 thousandths, larger a full bar. Any thread may write it; a write on the
    // GUI thread pumps (see Pump).
    qint16 Position() const { return position_.load(std::memory_order_relaxed); }
    void SetPosition(qint16 value);
    // The value itself when it fits 16 bits signed, else 32767 (a full bar).
    static qint16 IntToPosition(qint32 value);

    // Lets the window show, fade and repaint: runs one tick and the pending paint and timer events
    // (no user input), unless the last pump was less than TickMs ago.
    void Pump();

    // ---- properties
    bool GetActive() const { return active_; }
    void SetActive(bool value);
    QColor GetBackColor() const { return backColor_; }
    void SetBackColor(const QColor &value);
    QColor GetTextColor() const { return textColor_; }
    void SetTextColor(const QColor &value);
    // A null icon means the default icon (the application's, else the style's information icon).
    QIcon GetIcon() const { return icon_; }
    void SetIcon(const QIcon &value);
    int GetIconStep() const { return iconStep_; }
    void SetIconStep(int value);
    // Side of the square icon box; -1: the default icon at the style's large icon size.
    int GetIconSize() const { return iconSize_; }
    void SetIconSize(int value);
    // Window rectangle in screen coordinates; empty until the window is first made.
    QRect GetBounds() const { return bounds_; }
    void SetBounds(const QRect &value);
    QString GetText() const { return text_; }
    void SetText(const QString &value);
    // The opacity reached after the fade-in, 0..255.
    int GetAlpha() const { return alpha_; }
    // Returns false (and changes nothing) when the value is the current one; raises
    // platform::ERangeError outside 0..255.
    bool SetAlpha(int value);
    QFont GetFont() const { return font_; }
    void SetFont(const QFont &value);

    // Sets a property by code: 1 when handled, 0 for a code outside 1..10 and for Alpha set to its
    // own value. A value of the wrong kind raises EThreadWindow.
    int SendProperty(int code, const QVariant &value);
    // Reads a property by code; false (value untouched) for a code outside 1..10.
    bool QueryProperty(int code, QVariant &value) const;

    // The window while it is shown, else nullptr.
    QWidget *window() const;
    bool fading() const { return fading_; }

    // ---- layout and painting, pure so that they can be checked without a screen
    struct Layout
    {
        QRect text, icon, progress;
    };
    // The centred default window rectangle: screen is the available screen size, textSize the
    // text measured with word wrap inside screen.width/2 by 2*(2/3 screen.height).
    static QRect CalcDefaultBounds(const QSize &screen, const QSize &textSize, int iconSize, qint16 position);
    static Layout CalcLayout(const QRect &client, int iconSize, qint16 position);
    // Filled width of a bar whose inner part is innerWidth wide.
    static int ProgressFill(int position, int innerWidth);
    // Paints the whole window into the painter (client rectangle at 0, 0).
    void Paint(QPainter &painter, const QRect &client);

private:
    class Widget;
    friend class Widget;

    void Tick();
    void ShowWnd();
    void DestroyWnd();
    void ApplyAlpha(int value);
    void InvalidateAll(bool newLayout);
    QSize measureText(const QSize &screen) const;
    void PaintProgress(QPainter &painter, const QRect &rect, int position);
    void PaintFrame(QPainter &painter, const QRect &rect);
    qint64 now() const { return clock_(); }

    Clock clock_;
    std::unique_ptr<QTimer> timer_;
    Widget *widget_ = nullptr;

    // Written by whichever thread does the work, read by the window's timer.
    std::atomic<qint16> position_{-1};
    qint16 paintedPosition_ = -1;
    bool active_ = true;
    QColor backColor_;
    QColor textColor_;
    QIcon icon_;
    bool defaultIcon_ = true;
    int iconStep_ = 0;
    int iconSize_ = -1;
    QRect bounds_;
    QString text_;
    int alpha_ = 255;
    QFont font_;
    bool hasFont_ = false;

    bool fading_ = true;
    qint64 activationTick_ = 0;
    qint64 creationTick_ = 0;
    qint64 lastPump_ = 0;
    bool pumped_ = false;
    bool inTick_ = false;
    bool layoutValid_ = false;
    Layout layout_;
    QRect layoutClient_;
    QPoint dragOrigin_{-1, -1};
};
