/*
 * Shows a small popup with icon, text and optional progress bar while work is running, after a
 * delay and with a fade-in. A timer, or the worker through SetPosition and Pump, drives Tick,
 * which creates the widget, requests repaints and advances the fade. Setters store a value and
 * mark the window or its cached layout stale; the widget's paint event then calls back into Paint,
 * which recomputes the layout if needed. The position is stored atomically and may come from
 * another thread; the remaining state is used without locking and belongs to the window's thread.
 */
#include "globals/ThreadWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QThread>
#include <QRegion>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdlib>

namespace {

// Rectangles here follow the left, top, right, bottom convention with right and bottom
// exclusive; QRect keeps the same area through its width and height.
QRect ltrb(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

// QRect::right() is one less than this value: ltrb(8, 8, 40, 40) has width 32, right() 39 and
// rightOf 40. Mixing the two shifts the layout by a pixel.
int rightOf(const QRect &r)
{
    return r.x() + r.width();
}

int bottomOf(const QRect &r)
{
    return r.y() + r.height();
}

// CalcLayout produces such rectangles on purpose for a missing icon or bar, and also when the
// client area is too small for its margins. Paint skips them.
bool isEmptyRect(const QRect &r)
{
    return r.width() <= 0 || r.height() <= 0;
}

// The cast fails for a missing application object and for one without widget support, so callers
// can fall back before they touch the style or create a window.
bool haveWidgets()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

QPalette systemPalette()
{
    return QCoreApplication::instance() ? QGuiApplication::palette() : QPalette();
}

int systemIconWidth()
{
    return haveWidgets() ? QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize) : 32;
}

// The application's own icon comes first, then the style's information icon; without widgets the
// result is a null icon, which Paint leaves out.
QIcon systemDefaultIcon()
{
    if (!haveWidgets())
        return QIcon();
    const QIcon own = QApplication::windowIcon();
    if (!own.isNull())
        return own;
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
}

// The returned function shares ownership of the timer, so copies of the clock measure from the
// same start and the timer lives as long as they do.
TThreadWindow::Clock elapsedClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

// Raises EThreadWindow with the property name and the value as text. A variant that has no text
// form, such as a rectangle, leaves the brackets empty.
[[noreturn]] void badValue(const char *name, const QVariant &value)
{
    throw EThreadWindow(QStringLiteral("Неверное значение параметра %1 (%2)")
                            .arg(QLatin1String(name), value.toString()));
}

} // namespace

// The popup itself: paints through its owner and can be dragged with the left button.
class TThreadWindow::Widget : public QWidget
{
public:
    // The widget has no parent, so DestroyWnd has to delete it. The window flag against focus, the
    // show attribute and the focus policy together keep the popup from taking the keyboard away
    // from the window the user works in.
    explicit Widget(TThreadWindow &owner)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus),
          owner_(owner)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Qt does not clear the background before painting with this attribute, so Paint has to
        // cover the whole client area itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        setWindowTitle(QStringLiteral("WaitNew"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        owner_.Paint(painter, rect());
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            owner_.dragOrigin_ = event->globalPosition().toPoint();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // (-1, -1) means that no drag is running. The press, move and release handlers and
        // DestroyWnd all rely on this marker.
        const QPoint origin = owner_.dragOrigin_;
        if (origin == QPoint(-1, -1))
            return;
        const QPoint cursor = event->globalPosition().toPoint();
        if (cursor == origin)
            return;
        // The origin follows the cursor, so each event moves the window only by the latest step:
        // from (100, 100) to (103, 98) shifts the bounds by (3, -2). Global coordinates are needed
        // because local ones change as the window moves.
        owner_.dragOrigin_ = cursor;
        owner_.SetBounds(owner_.bounds_.translated(cursor - origin));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            owner_.dragOrigin_ = QPoint(-1, -1);
    }

private:
    TThreadWindow &owner_;
};

QString TThreadWindow::defaultText()
{
    return QStringLiteral("Дождитесь окончания текущей операции!");
}

TThreadWindow::TThreadWindow(const QString &text, Clock clock)
    : clock_(clock ? std::move(clock) : elapsedClock()),
      text_(text.isEmpty() ? defaultText() : text)
{
    const QPalette palette = systemPalette();
    backColor_ = palette.color(QPalette::Button);
    textColor_ = palette.color(QPalette::WindowText);
    // Starting point of the show delay that Tick measures; the constructor itself creates no
    // window.
    activationTick_ = now();
    if (QCoreApplication::instance()) {
        // Keeps the window going whenever the event loop runs (message boxes, idle time).
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(TickMs);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { Tick(); });
        timer_->start();
    }
}

TThreadWindow::~TThreadWindow()
{
    // The timeout handler holds a plain pointer to this object, so ticks end before the window is
    // taken down.
    if (timer_)
        timer_->stop();
    DestroyWnd();
}

// Values that do not fit become 32767 instead of wrapping, in both directions. A plain cast would
// turn 65535 into -1, which stands for "no bar"; ProgressFill later limits the large value to
// MaxPosition.
qint16 TThreadWindow::IntToPosition(qint32 value)
{
    if (value < -32768 || value > 32767)
        return 32767;
    return qint16(value);
}

void TThreadWindow::SetPosition(qint16 value)
{
    // Relaxed order is enough because only the number itself crosses threads; no other data is
    // published with it.
    position_.store(value, std::memory_order_relaxed);
    // Work off the window's thread only stores: the window's own timer shows it.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        Pump();
}

// Keeps the popup alive while the work blocks the event loop. The first call always passes, later
// ones at most once per TickMs, so a worker may report very often at little cost. A clock that
// runs backwards also lets the call through.
void TThreadWindow::Pump()
{
    const qint64 t = now();
    if (pumped_ && t >= lastPump_ && t - lastPump_ < TickMs)
        return;
    pumped_ = true;
    // Recorded before events are processed, so that a handler which calls SetPosition again
    // returns at the throttle instead of nesting.
    lastPump_ = t;
    Tick();
    // Paint and timer events run here, while clicks and keys stay queued, so user input cannot
    // start other work in the middle of the current one.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TThreadWindow::Tick()
{
    // The flag stops a nested call, for example from an event handled while the window is being
    // shown, from creating or fading the window twice.
    if (inTick_ || !active_)
        return;
    inTick_ = true;
    try {
        const qint16 position = Position();
        if (!widget_) {
            // The absolute difference copes with a clock that jumps back. Work that ends within
            // ShowDelay never shows a popup.
            if (std::llabs(now() - activationTick_) > ShowDelay)
                ShowWnd();
        } else {
            if (position != paintedPosition_) {
                // The bar coming or going changes the layout; a step redraws the bar alone.
                if (position == -1 || paintedPosition_ == -1)
                    InvalidateAll(true);
                else
                    widget_->update(layout_.progress);
            }
            if (fading_) {
                // The opacity rises linearly towards alpha_: with alpha_ 200, half of FadeTime
                // gives 100. Once the full time has passed the exact target is set and the fade
                // ends.
                const double x = double(std::llabs(now() - creationTick_)) / FadeTime;
                if (x >= 1.0) {
                    fading_ = false;
                    ApplyAlpha(alpha_);
                } else {
                    ApplyAlpha(int(std::lround(x * alpha_)));
                }
            }
        }
        paintedPosition_ = position;
    } catch (...) {
        // A popup that cannot be shown must not break the work it decorates.
        active_ = false;
        DestroyWnd();
    }
    inTick_ = false;
}

// Builds the window from the current settings. Without widget support it returns with widget_
// still null, so later ticks simply try again.
void TThreadWindow::ShowWnd()
{
    if (!haveWidgets())
        return;
    DestroyWnd();
    layoutValid_ = false;
    // The default font is fetched only now, because it needs the application object, and only if
    // the caller has set none. It must be known before the text is measured.
    if (!hasFont_) {
        font_ = QApplication::font("QMessageBox");
        hasFont_ = true;
    }
    // Looks up the default icon and its size again. This has to precede the bounds calculation,
    // which uses iconSize_ for width and height.
    if (defaultIcon_)
        SetIcon(QIcon());
    // Bounds that were set or dragged are kept, and computed ones are stored, so a later showing
    // appears at the same place and size even if the text has changed since.
    if (bounds_.isEmpty()) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QSize area = screen ? screen->availableGeometry().size() : QSize(1024, 768);
        bounds_ = CalcDefaultBounds(area, measureText(area), iconSize_, Position());
    }
    widget_ = new Widget(*this);
    widget_->setGeometry(bounds_);
    creationTick_ = now();
    // The opacity is set before show(), so a window that fades in does not flash up fully visible
    // first.
    ApplyAlpha(fading_ ? 1 : alpha_);
    widget_->show();
}

// May be called with no window, since deleting null does nothing. Clearing the drag origin keeps
// an interrupted drag from moving the next window.
void TThreadWindow::DestroyWnd()
{
    delete widget_;
    widget_ = nullptr;
    dragOrigin_ = QPoint(-1, -1);
}

void TThreadWindow::ApplyAlpha(int value)
{
    if (widget_)
        widget_->setWindowOpacity(value >= 255 ? 1.0 : value / 255.0);
}

// Pass true when the icon size, font or visibility of the bar changes, so that Paint computes the
// rectangles again; false only repaints with the existing ones.
void TThreadWindow::InvalidateAll(bool newLayout)
{
    if (newLayout)
        layoutValid_ = false;
    if (widget_)
        widget_->update();
}

// Lines wrap at half the screen width. On a screen of 1920 x 1080 the text is measured in a box of
// 960 x 1440.
QSize TThreadWindow::measureText(const QSize &screen) const
{
    const int w = screen.width();
    const int h = screen.height() * 2 / 3;
    const QFontMetrics metrics(font_);
    return metrics.boundingRect(QRect(0, 0, w / 2, 2 * h), Qt::TextWordWrap, text_).size();
}

// ---- properties

void TThreadWindow::SetActive(bool value)
{
    if (value != active_) {
        active_ = value;
        if (value) {
            // The delay starts over with each activation, so reusing the object does not show the
            // window at once.
            activationTick_ = now();
        } else {
            DestroyWnd();
        }
    }
    // SetAlpha(0) hides the popup by calling this method, and alpha_ returns to 255 here. Without
    // that, the next activation would show an invisible window.
    if (!fading_ && alpha_ == 0)
        alpha_ = 255;
    if (value && !widget_)
        fading_ = true; // a new showing repeats the delay and the fade-in
}

void TThreadWindow::SetBackColor(const QColor &value)
{
    if (value == backColor_)
        return;
    backColor_ = value;
    InvalidateAll(false);
}

void TThreadWindow::SetTextColor(const QColor &value)
{
    if (value == textColor_)
        return;
    textColor_ = value;
    InvalidateAll(false);
}

void TThreadWindow::SetIcon(const QIcon &value)
{
    // A null icon selects the default one, and so does any icon while iconSize_ is -1. Both cases
    // replace iconSize_ with the system size, which changes the layout.
    if (value.isNull() || iconSize_ == -1) {
        icon_ = systemDefaultIcon();
        defaultIcon_ = true;
        iconSize_ = systemIconWidth();
        InvalidateAll(true);
    } else {
        icon_ = value;
        defaultIcon_ = false;
    }
    if (widget_)
        widget_->update(layout_.icon);
}

void TThreadWindow::SetIconStep(int value)
{
    if (value == iconStep_)
        return;
    iconStep_ = value;
    if (widget_)
        widget_->update(layout_.icon);
}

// A size of 0 or less makes CalcLayout drop the icon and give its room to the text and bar.
void TThreadWindow::SetIconSize(int value)
{
    if (value == iconSize_)
        return;
    iconSize_ = value;
    InvalidateAll(true);
}

void TThreadWindow::SetBounds(const QRect &value)
{
    // Stored even while no window exists; ShowWnd then uses it, unless it is empty, in which case
    // default bounds are computed. Dragging comes through here too.
    bounds_ = value;
    if (widget_ && active_) {
        layoutValid_ = false;
        widget_->setGeometry(bounds_);
        widget_->update();
    }
}

void TThreadWindow::SetText(const QString &value)
{
    if (value == text_)
        return;
    text_ = value;
    // No new layout is needed: the text rectangle depends on the client area, icon size and
    // position, not on the text. The window keeps its size.
    InvalidateAll(false);
}

bool TThreadWindow::SetAlpha(int value)
{
    // The result tells whether the value changed, and SendProperty passes it on as 1 or 0.
    if (value == alpha_)
        return false;
    if (value < 0 || value > 255)
        throw platform::ERangeError(QStringLiteral("Alpha %1 is out of range 0..255").arg(value));
    alpha_ = value;
    // During a fade the new value is only stored; Tick scales towards it from its next step on.
    if (!fading_) {
        if (value == 0)
            SetActive(false);
        else
            ApplyAlpha(value);
    }
    return true;
}

void TThreadWindow::SetFont(const QFont &value)
{
    // The first font must be recorded even if it equals the initial font_, as ShowWnd would
    // otherwise replace it with the message box font.
    if (hasFont_ && value == font_)
        return;
    font_ = value;
    hasFont_ = true;
    InvalidateAll(true);
}

// Returns 1 for a handled property and 0 for an unknown code or an unchanged alpha. A value of the
// wrong type raises EThreadWindow before anything is stored.
int TThreadWindow::SendProperty(int code, const QVariant &value)
{
    auto number = [&](const char *name) {
        bool ok = false;
        const int n = value.toInt(&ok);
        if (!ok)
            badValue(name, value);
        return n;
    };
    // Accepts a QColor or a number read as 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0.
    // Higher bits are ignored, so the colour is opaque.
    auto color = [&](const char *name) {
        if (value.typeId() == QMetaType::QColor)
            return value.value<QColor>();
        return QColor::fromRgb(QRgb(number(name)));
    };
    switch (code) {
    case pcActive:
        SetActive(value.toBool());
        return 1;
    case pcBackColor:
        SetBackColor(color("BackColor"));
        return 1;
    case pcTextColor:
        SetTextColor(color("TextColor"));
        return 1;
    case pcIcon:
        // An invalid variant is allowed: it yields a null icon, which makes SetIcon choose the
        // default.
        if (value.isValid() && value.typeId() != QMetaType::QIcon)
            badValue("Icon", value);
        SetIcon(value.value<QIcon>());
        return 1;
    case pcIconStep:
        SetIconStep(number("IconStep"));
        return 1;
    case pcIconSize:
        SetIconSize(number("IconSize"));
        return 1;
    case pcBounds:
        if (value.typeId() != QMetaType::QRect)
            badValue("Bounds", value);
        SetBounds(value.toRect());
        return 1;
    case pcText:
        SetText(value.toString());
        return 1;
    case pcAlpha:
        return SetAlpha(number("Alpha")) ? 1 : 0;
    case pcFont:
        if (value.typeId() != QMetaType::QFont)
            badValue("Font", value);
        SetFont(value.value<QFont>());
        return 1;
    default:
        return 0;
    }
}

// An unknown code returns false and leaves value untouched. During a fade the alpha reported is
// the target, not the opacity currently on screen.
bool TThreadWindow::QueryProperty(int code, QVariant &value) const
{
    switch (code) {
    case pcActive:
        value = active_;
        return true;
    case pcBackColor:
        value = backColor_;
        return true;
    case pcTextColor:
        value = textColor_;
        return true;
    case pcIcon:
        value = icon_;
        return true;
    case pcIconStep:
        value = iconStep_;
        return true;
    case pcIconSize:
        value = iconSize_;
        return true;
    case pcBounds:
        value = bounds_;
        return true;
    case pcText:
        value = text_;
        return true;
    case pcAlpha:
        value = alpha_;
        return true;
    case pcFont:
        value = font_;
        return true;
    default:
        return false;
    }
}

// Null before the window is first shown and after it is destroyed. The object stays the owner, so
// callers should not keep the pointer across ticks.
QWidget *TThreadWindow::window() const
{
    return widget_;
}

// ---- layout and painting

QRect TThreadWindow::CalcDefaultBounds(const QSize &screen, const QSize &textSize, int iconSize, qint16 position)
{
    const int w = screen.width();
    const int h = screen.height() * 2 / 3;
    // On a 1920 x 1080 screen, text of 300 x 40, icon size 32 and position 0 give width 300 + 16 +
    // 40 = 356 and height 40 + 16 + 16 = 72. With h = 720 the rectangle runs from (782, 324) to
    // (1138, 396).
    int width = textSize.width() + 16;
    if (iconSize > 0)
        width += iconSize + 8;
    int height = qMax(textSize.height(), iconSize) + 16;
    if (position >= 0)
        height += 16;
    // Centred across, its centre at a third of the screen's height.
    return ltrb((w - width) / 2, (h - height) / 2, (w + width) / 2, (h + height) / 2);
}

TThreadWindow::Layout TThreadWindow::CalcLayout(const QRect &client, int iconSize, qint16 position)
{
    const int l = client.x(), t = client.y(), r = rightOf(client), b = bottomOf(client);
    const int s = qMax(iconSize, 0);
    Layout layout;
    layout.icon = ltrb(l + 8, t + 8, l + 8 + s, t + 8 + s);

    // In a client area of 356 x 72 with icon size 32, the icon ends at 40 and the bar starts at
    // 56, below 40 + 8, so it spans from 8 to 348. At height 60 the bar would start at 44, beside
    // the icon, and its left edge moves to 48.
    int progressLeft = l + 8;
    int progressTop = b - 16;
    const int progressBottom = b - 8;
    // Without a position the bar keeps its place but has no height, which Paint treats as empty.
    if (position < 0)
        progressTop = progressBottom;
    // A bar that reaches up beside the icon starts to the icon's right.
    if (progressTop < bottomOf(layout.icon) + 8 && iconSize > 0)
        progressLeft = rightOf(layout.icon) + 8;
    layout.progress = ltrb(progressLeft, progressTop, r - 8, progressBottom);

    int textLeft = l + 8;
    int textBottom = b - 8;
    if (iconSize > 0)
        textLeft = rightOf(layout.icon) + 8;
    // Leaves one pixel between text and bar; in the example of height 72 the text ends at 55.
    if (position >= 0)
        textBottom = progressTop - 1;
    layout.text = ltrb(textLeft, t + 8, r - 8, textBottom);
    return layout;
}

// The position counts thousandths of the inner width, and the added 500 rounds to the nearest
// pixel: 250 of 338 pixels is 84.5 and gives (84500 + 500) / 1000 = 85.
int TThreadWindow::ProgressFill(int position, int innerWidth)
{
    if (position < 0 || innerWidth <= 0)
        return 0;
    position = qMin(position, MaxPosition);
    return (position * innerWidth + 500) / 1000;
}

void TThreadWindow::Paint(QPainter &painter, const QRect &client)
{
    // The cached layout holds for one client rectangle; a resize is noticed here even if no setter
    // marked it stale.
    if (!layoutValid_ || layoutClient_ != client) {
        layout_ = CalcLayout(client, iconSize_, Position());
        layoutClient_ = client;
        layoutValid_ = true;
    }
    painter.save();
    // Each finished part is cut out of the clip, so the background fill in PaintFrame cannot paint
    // over it. This is why bar and icon come before the frame, and the text, which needs the
    // filled background, comes last.
    QRegion clip(client);
    painter.setClipRegion(clip);
    painter.setBrush(backColor_);
    painter.setPen(QPen(systemPalette().color(QPalette::Dark), 1));

    // Read once, so that the test and the bar drawn use the same number even if another thread
    // stores a new one meanwhile.
    const qint16 position = Position();
    if (position >= 0 && !isEmptyRect(layout_.progress)) {
        PaintProgress(painter, layout_.progress, position);
        clip -= layout_.progress;
        painter.setClipRegion(clip);
    }
    if (!icon_.isNull() && !isEmptyRect(layout_.icon)) {
        // Icons may have transparent pixels, and this area is excluded from the later fill, so the
        // background is laid down first.
        painter.fillRect(layout_.icon, backColor_);
        icon_.paint(&painter, layout_.icon);
        clip -= layout_.icon;
        painter.setClipRegion(clip);
    }
    PaintFrame(painter, client);
    if (!text_.isEmpty() && !isEmptyRect(layout_.text)) {
        painter.setFont(font_);
        painter.setPen(textColor_);
        painter.drawText(layout_.text, Qt::TextWordWrap, text_);
    }
    painter.restore();
}

void TThreadWindow::PaintProgress(QPainter &painter, const QRect &rect, int position)
{
    if (position < 0)
        return;
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    const int fill = ProgressFill(position, inner.width());
    const QRegion before = painter.clipRegion();
    if (fill > 0) {
        const QRect filled(inner.x(), inner.y(), fill, inner.height());
        painter.fillRect(filled, systemPalette().color(QPalette::Light));
        // The filled part leaves the clip, because the rectangle drawn next uses the background
        // brush and would cover it.
        painter.setClipRegion(before.subtracted(filled));
    }
    // Outline in the current pen, the rest in the background.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.setClipRegion(before);
}

void TThreadWindow::PaintFrame(QPainter &painter, const QRect &rect)
{
    // Uses the pen and brush Paint has set: this one call draws the outer line and fills the
    // background of all that is still in the clip. A one-pixel pen draws one pixel beyond the
    // given width and height, hence the -1.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.save();
    painter.setPen(QPen(systemPalette().color(QPalette::Shadow), 1));
    painter.setBrush(Qt::NoBrush);
    // The second line lies one pixel further in and has no brush, so it leaves the filled
    // background as it is.
    painter.drawRect(rect.adjusted(1, 1, -2, -2));
    painter.restore();
}
