/*
 * Builds a Qt widget from a WindowDescription and keeps a copy of each control's description next
 * to its widget, found by control number. Text, Entry, List and Progress controls show the
 * caller's bound variables or values through Show, which runs at construction and on Redisplay. An
 * Entry writes each user edit straight back into its blank-padded variable. Button clicks, close
 * requests and alert keys do not act at once: they become Events in a deque that the caller drains
 * with Take, and input events are dropped while Block holds the count above zero. Alert keys are
 * caught by an event filter on every control widget, and by keyPressEvent for the window itself.
 */
#include "framework/platform/qt/described_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cstring>

#include "framework/platform/qt/dialog_units.h"
#include "framework/platform/qt/drawn_resources.h"
#include "platform/encoding.h"

namespace dbprobe::platform {
namespace {

// Description and variable texts are Windows-1250 and are converted here before Qt sees them.
QString Shown(std::string_view w1250) { return QString::fromStdString(ToUtf8(w1250)); }

// A blank-padded variable as it is shown: without the padding.
QString ShownVariable(const TextVariable& variable) {
    std::string_view text(variable.data, variable.size);
    // Both blanks and NUL bytes count as padding: "ab  " and "ab\0\0" both show "ab", and a
    // variable of only padding shows empty.
    const std::size_t end = text.find_last_not_of(std::string_view(" \0", 2));
    return Shown(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// The key code an alert-key event carries; 0 for keys the window never reports.
int AlertCode(const QEvent* event) {
    // Return and keypad Enter give the same code; among mouse events only a left double-click
    // counts.
    if (event->type() == QEvent::KeyPress) {
        switch (static_cast<const QKeyEvent*>(event)->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: return key::Enter;
            case Qt::Key_Escape: return key::Esc;
            default: return 0;
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton)
        return key::LeftDoubleClick;
    return 0;
}

bool Has(const std::vector<int>& keys, int code) {
    return std::find(keys.begin(), keys.end(), code) != keys.end();
}

void ApplyFont(QWidget* widget, const Font& font) {
    widget->setFont(MakeFont(font));
    // A colour of 0 leaves the palette alone. Otherwise it is read as 0xRRGGBB, so 0x336699 gives
    // red 0x33, green 0x66 and blue 0x99, set for plain, edit and button text.
    if (font.color == 0) return;
    const QColor color((font.color >> 16) & 0xFF, (font.color >> 8) & 0xFF, font.color & 0xFF);
    QPalette palette = widget->palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, color);
    widget->setPalette(palette);
}

}  // namespace

DescribedWindow::DescribedWindow(const WindowDescription& description, QWidget* owner)
    : QWidget(owner, owner != nullptr ? Qt::Dialog : Qt::Window) {
    if (owner != nullptr) setWindowModality(Qt::WindowModal);
    setWindowTitle(Shown(description.caption));
    if (const QIcon icon = ResourceIcon(description.icon); !icon.isNull()) setWindowIcon(icon);
    // The wallpaper is loaded before the controls are built, because Build darkens label text only
    // when a wallpaper exists.
    wallpaper_ = ResourcePicture(description.wallpaper);
    setFont(MakeFont(description.font));

    // Dialog units come from the window's font, so every position and size below scales with it.
    const DialogUnits units(font());
    // Each Bound keeps a copy of its Control. Signal handlers capture the control number and look
    // the Bound up when they run, so they do not depend on where the vector stores it.
    controls_.reserve(description.controls.size());
    for (const Control& control : description.controls)
        controls_.push_back({control, Build(control, units), {}});

    // A prompt's access key moves the focus to the control that follows it.
    for (std::size_t i = 0; i + 1 < controls_.size(); ++i)
        if (controls_[i].control.kind == ControlKind::Prompt)
            static_cast<QLabel*>(controls_[i].widget)->setBuddy(controls_[i + 1].widget);

    // The Tab key walks the controls in the order of their numbers.
    std::vector<const Bound*> byNumber;
    // Only widgets that take Tab focus join the order, and stable_sort keeps equal numbers in
    // description order.
    for (const Bound& bound : controls_)
        if (bound.widget->focusPolicy() & Qt::TabFocus) byNumber.push_back(&bound);
    std::stable_sort(byNumber.begin(), byNumber.end(), [](const Bound* a, const Bound* b) {
        return a->control.number < b->control.number;
    });
    for (std::size_t i = 0; i + 1 < byNumber.size(); ++i)
        setTabOrder(byNumber[i]->widget, byNumber[i + 1]->widget);

    // Show runs before the window is sized, so adjustSize counts labels already widened to their
    // variables' texts.
    for (Bound& bound : controls_) Show(bound);

    // A size given in dialog units fixes the window; otherwise it takes the size its children
    // need.
    if (description.width > 0 && description.height > 0)
        setFixedSize(units.X(description.width), units.Y(description.height));
    else
        adjustSize();
}

QWidget* DescribedWindow::Build(const Control& control, const DialogUnits& units) {
    QWidget* widget = nullptr;
    const int number = control.number;
    switch (control.kind) {
        case ControlKind::Text:
        case ControlKind::Prompt: {
            auto* label = new QLabel(Shown(control.text), this);
            // On our own light wallpaper the text is dark whatever the
            // desktop's theme says; a colour of the control's font still wins.
            if (!wallpaper_.isNull()) {
                QPalette palette = label->palette();
                palette.setColor(QPalette::WindowText, QColor(0x10, 0x10, 0x10));
                label->setPalette(palette);
            }
            widget = label;
            break;
        }
        case ControlKind::Entry: {
            auto* entry = new QLineEdit(this);
            // The length limit is editWidth, or else the variable's size, so typed text fits the
            // bytes WriteBack has; when both are 0 no limit is set.
            const int limit =
                control.editWidth > 0 ? control.editWidth : static_cast<int>(control.variable.size);
            if (limit > 0) entry->setMaxLength(limit);
            // textEdited fires only for the user's changes, not for setText in Show, so displaying
            // a variable never writes it back.
            connect(entry, &QLineEdit::textEdited, this, [this, number](const QString& text) {
                if (const Bound* bound = Find(number)) WriteBack(*bound, text);
            });
            widget = entry;
            break;
        }
        case ControlKind::Button: {
            auto* button = new QPushButton(Shown(control.text), this);
            // Enter is routed by Alert, which presses the focused button or else the one marked
            // default here.
            button->setAutoDefault(false);
            button->setDefault(control.defaultButton);
            connect(button, &QPushButton::clicked, this, [this, number] {
                QueueInput({event::Accepted, number, 0});
            });
            widget = button;
            break;
        }
        case ControlKind::List: {
            auto* list = new QListWidget(this);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            // A list's mouse events arrive at its viewport, so the filter watches the viewport too
            // for double-clicks.
            list->viewport()->installEventFilter(this);
            widget = list;
            break;
        }
        case ControlKind::Progress: {
            auto* bar = new QProgressBar(this);
            // A high below low collapses the range to low..low.
            bar->setRange(control.low, std::max(control.low, control.high));
            bar->setTextVisible(false);
            widget = bar;
            break;
        }
    }
    if (!widget) widget = new QWidget(this);  // a kind this build does not know: a blank spot
    // Every control widget is filtered, so its alert keys are seen before the widget handles them.
    widget->installEventFilter(this);
    if (!control.tooltip.empty()) widget->setToolTip(Shown(control.tooltip));
    if (control.font) ApplyFont(widget, *control.font);

    const bool text = control.kind == ControlKind::Text || control.kind == ControlKind::Prompt;
    // Sizes in dialog units are converted. kAuto takes the widget's own size hint, except that a
    // text's height is one line of its font.
    const int width = control.width == kAuto ? widget->sizeHint().width() : units.X(control.width);
    const int height = control.height != kAuto ? units.Y(control.height)
                       : text                  ? widget->fontMetrics().height()
                                               : widget->sizeHint().height();
    widget->setGeometry(units.X(control.x), units.Y(control.y), width, height);
    return widget;
}

void DescribedWindow::SetText(int number, std::string_view text) {
    // Number 0 stands for the window, whose text is its caption.
    if (number == 0) {
        setWindowTitle(Shown(text));
        return;
    }
    Bound* bound = Find(number);
    if (bound == nullptr) return;
    bound->control.text = std::string(text);
    // A label bound to a variable keeps showing the variable, although the new text is still
    // stored in the Control copy.
    if (auto* label = qobject_cast<QLabel*>(bound->widget); label && !bound->control.variable.data)
        label->setText(Shown(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(bound->widget))
        button->setText(Shown(text));
}

void DescribedWindow::Show(Bound& bound) {
    const Control& control = bound.control;
    switch (control.kind) {
        case ControlKind::Text:
            if (control.variable.data) {
                auto* label = static_cast<QLabel*>(bound.widget);
                label->setText(ShownVariable(control.variable));
                // An automatic width follows the text it shows now.
                if (control.width == kAuto)
                    label->resize(label->sizeHint().width(), label->height());
            }
            break;
        case ControlKind::Entry:
            if (control.variable.data) {
                auto* entry = static_cast<QLineEdit*>(bound.widget);
                const QString text = ShownVariable(control.variable);
                // setText is called only on a difference, so an unchanged field keeps the user's
                // cursor and selection.
                if (entry->text() != text) entry->setText(text);
            }
            break;
        case ControlKind::List:
            if (control.rows) {
                auto* list = static_cast<QListWidget*>(bound.widget);
                QStringList rows;
                rows.reserve(static_cast<qsizetype>(control.rows->size()));
                for (const std::string& row : *control.rows) rows.push_back(Shown(row));
                // The list is rebuilt only when a row differs. The current row is kept when it
                // still exists: row 3 survives a new list of 5 rows but not one of 2.
                bool same = list->count() == rows.size();
                for (int i = 0; same && i < list->count(); ++i)
                    same = list->item(i)->text() == rows[i];
                if (same) break;
                const int current = list->currentRow();
                list->clear();
                list->addItems(rows);
                if (current >= 0 && current < list->count()) list->setCurrentRow(current);
            }
            break;
        case ControlKind::Progress:
            if (control.value) {
                auto* bar = static_cast<QProgressBar*>(bound.widget);
                // A value outside the range would be ignored, not shown at the end.
                bar->setValue(std::clamp(*control.value, bar->minimum(), bar->maximum()));
            }
            break;
        case ControlKind::Prompt:
        case ControlKind::Button: break;
    }
}

void DescribedWindow::WriteBack(const Bound& bound, const QString& text) {
    const TextVariable& variable = bound.control.variable;
    if (!variable.data) return;
    const std::string w1250 = FromUtf8(text.toStdString());
    // The text is converted to Windows-1250, then cut or blank-padded to the variable's size with
    // no terminator. For a size of 5, "ab" is stored as "ab   " and "abcdefg" as "abcde".
    const std::size_t kept = std::min(w1250.size(), variable.size);
    std::memcpy(variable.data, w1250.data(), kept);
    std::memset(variable.data + kept, ' ', variable.size - kept);
}

void DescribedWindow::Queue(const Event& event) { queue_.push_back(event); }

void DescribedWindow::QueueInput(const Event& event) {
    // blocked_ counts nested Block(true) calls, and input is queued only at zero.
    if (blocked_ == 0) queue_.push_back(event);
}

void DescribedWindow::QueueNext(const Event& event) { queue_.push_front(event); }

std::optional<Event> DescribedWindow::Take() {
    // An empty queue gives nullopt; otherwise events leave in queue order.
    if (queue_.empty()) return std::nullopt;
    const Event event = queue_.front();
    queue_.pop_front();
    return event;
}

void DescribedWindow::Redisplay() {
    for (Bound& bound : controls_) Show(bound);
    // update repaints the wallpaper as well as the controls.
    update();
}

DescribedWindow::Bound* DescribedWindow::Find(int number) {
    for (Bound& bound : controls_)
        if (bound.control.number == number) return &bound;
    return nullptr;
}

const DescribedWindow::Bound* DescribedWindow::Find(int number) const {
    for (const Bound& bound : controls_)
        if (bound.control.number == number) return &bound;
    return nullptr;
}

QWidget* DescribedWindow::ControlWidget(int number) const {
    const Bound* bound = Find(number);
    return bound ? bound->widget : nullptr;
}

const Control* DescribedWindow::Description(int number) const {
    const Bound* bound = Find(number);
    return bound ? &bound->control : nullptr;
}

void DescribedWindow::SetAlertKeys(int number, std::vector<int> keys) {
    // Number 0 sets the window's keys, which are checked wherever the focus is; an unknown number
    // is ignored.
    if (number == 0)
        windowAlertKeys_ = std::move(keys);
    else if (Bound* bound = Find(number))
        bound->alertKeys = std::move(keys);
}

void DescribedWindow::Select(int number, int row) {
    Bound* bound = Find(number);
    if (!bound) return;
    bound->widget->setFocus(Qt::OtherFocusReason);
    // List rows count from 1; row 0 or a row past the end only moves the focus.
    if (bound->control.kind == ControlKind::List && row > 0) {
        auto* list = static_cast<QListWidget*>(bound->widget);
        if (row <= list->count()) list->setCurrentRow(row - 1);
    }
}

int DescribedWindow::Choice(int number) const {
    const Bound* bound = Find(number);
    if (!bound || bound->control.kind != ControlKind::List) return 0;
    // currentRow is -1 when nothing is selected, so the choice is then 0, and the first row is 1.
    return static_cast<QListWidget*>(bound->widget)->currentRow() + 1;
}

void DescribedWindow::SetProgressMaximum(int number, std::int64_t maximum) {
    Bound* bound = Find(number);
    if (!bound || bound->control.kind != ControlKind::Progress) return;
    auto* bar = static_cast<QProgressBar*>(bound->widget);
    // The maximum is clamped into [minimum, INT32_MAX] before the int cast, so 5000000000 becomes
    // 2147483647; Show then clamps the value into the new range.
    bar->setMaximum(static_cast<int>(std::clamp<std::int64_t>(maximum, bar->minimum(), INT32_MAX)));
    Show(*bound);
}

void DescribedWindow::closeEvent(QCloseEvent* event) {
    // The close is refused here, and CloseWindow is queued for the caller instead; it is dropped
    // while the window is blocked.
    event->ignore();
    QueueInput({event::CloseWindow, 0, 0});
}

void DescribedWindow::paintEvent(QPaintEvent* event) {
    // Without a wallpaper Qt paints as usual; with one, the wallpaper is stretched over the whole
    // window.
    if (wallpaper_.isNull()) return QWidget::paintEvent(event);
    QPainter painter(this);
    painter.drawPixmap(rect(), wallpaper_);
}

bool DescribedWindow::Alert(const Bound* bound, int code) {
    const int number = bound != nullptr ? bound->control.number : 0;
    // A control's own keys win, and the event names that control.
    if (bound != nullptr && Has(bound->alertKeys, code)) {
        QueueInput({event::AlertKey, number, code});
        return true;
    }
    // The window's own keys are keys of the keyboard, wherever the focus is.
    if (code != key::LeftDoubleClick && Has(windowAlertKeys_, code)) {
        QueueInput({event::AlertKey, number, code});
        return true;
    }
    // Esc and unlisted keys go on to Qt's own handling.
    if (code != key::Enter) return false;
    // Enter presses the focused button, elsewhere the default button.
    const Bound* pressed =
        bound != nullptr && bound->control.kind == ControlKind::Button ? bound : nullptr;
    // Without a focused button, the first button marked default takes Enter.
    for (const Bound& other : controls_)
        if (pressed == nullptr && other.control.kind == ControlKind::Button &&
            other.control.defaultButton)
            pressed = &other;
    if (pressed == nullptr) return false;
    // A disabled button still consumes Enter, so the key goes no further.
    if (pressed->widget->isEnabled()) static_cast<QPushButton*>(pressed->widget)->click();
    return true;
}

void DescribedWindow::keyPressEvent(QKeyEvent* event) {
    // Keys that reach the window itself belong to no control, so only window keys and the default
    // button apply.
    if (Alert(nullptr, AlertCode(event)))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool DescribedWindow::eventFilter(QObject* watched, QEvent* event) {
    const int code = AlertCode(event);
    if (code == 0) return QWidget::eventFilter(watched, event);
    for (const Bound& bound : controls_) {
        // A list's double-click arrives at its viewport, so the viewport counts as the list.
        const bool mine = bound.widget == watched ||
                          (bound.control.kind == ControlKind::List &&
                           static_cast<QListWidget*>(bound.widget)->viewport() == watched);
        // Returning true consumes the event, so the widget never sees a key that was handled.
        if (mine) return Alert(&bound, code) || QWidget::eventFilter(watched, event);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace dbprobe::platform
