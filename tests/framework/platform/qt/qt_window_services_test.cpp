/*
 * Exercises QtWindowServices on real Qt widgets. It covers windows built from descriptions and
 * placed in dialog units, windows-1250 variables shown and written back, the event queue, alert
 * and window keys, tab order, modality, theming, the wait cursor and message boxes. Message boxes
 * block inside Show, so WhenBoxShows polls with a timer for the active modal box and acts on it
 * from inside the box's event loop. Small helpers send synthetic key and mouse events straight to
 * widgets. SampleWindow opens one window holding each control kind, bound to fields, a row vector
 * and a progress value that outlive it, and the death tests check that Halt ends the process with
 * its exit code.
 */
#include "framework/platform/qt/qt_window_services.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/runtime_settings.h"

// Readable failures: a QString prints as its UTF-8 text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

namespace dbprobe::platform {
namespace {

using namespace literals;

// The source literals are UTF-8; this turns them into what the widgets hold, for comparison.
QString Utf8(const char* text) { return QString::fromUtf8(text); }

// Creates the directory named by the build-time macro if it is missing, then returns the file's
// path inside it; the tests save screenshots there.
QString ArtifactPath(const char* file) {
    const QString directory = QStringLiteral(DBPROBE_TEST_ARTIFACTS);
    QDir().mkpath(directory);
    return directory + QLatin1Char('/') + QLatin1String(file);
}

// Acts on the next modal message box once it is on screen; lives as long as
// the box the test opens.
class WhenBoxShows {
public:
    // Every 5 ms the timer checks the active modal widget; once it is a visible QMessageBox,
    // polling stops, Seen turns true and the action runs on that box. The timeout lambda captures
    // this, so the object must stay where it was made until the box is answered.
    explicit WhenBoxShows(std::function<void(QMessageBox*)> action) : action_(std::move(action)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            // Stopped before the action runs: the action clicks a button, and another tick during
            // that click would act on the box a second time.
            poll_.stop();
            seen_ = true;
            action_(box);
        });
        poll_.start(5);
    }
    // Lets a test prove the action ran, rather than the box returning without ever being seen.
    bool Seen() const { return seen_; }

private:
    std::function<void(QMessageBox*)> action_;
    QTimer poll_;
    bool seen_ = false;
};

// Compares the whole caption, "&" included, and returns the first match or nullptr when none
// matches.
QAbstractButton* ButtonCaptioned(QMessageBox* box, const QString& caption) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == caption) return button;
    return nullptr;
}

// The captions as the user sees them, left to right.
QStringList Captions(QMessageBox* box) {
    // buttons() does not follow screen order, so the buttons are sorted by their global x
    // position.
    QList<QAbstractButton*> buttons = box->buttons();
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    QStringList captions;
    for (QAbstractButton* button : buttons) captions.push_back(button->text());
    return captions;
}

// One KeyPress per character with Key_unknown and the character as its text; QLineEdit inserts the
// event text at the cursor. No key release is sent.
void Type(QWidget* widget, const QString& text) {
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(widget, &press);
    }
}

void PressKey(QWidget* widget, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

// The double click lands at (4,4) inside the widget and carries both the local and the global
// position.
void DoubleClick(QWidget* widget) {
    const QPointF inside(4, 4);
    QMouseEvent click(QEvent::MouseButtonDblClick, inside, widget->mapToGlobal(inside),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &click);
}

// A blank-padded windows-1250 variable the window shows or edits.
struct Field {
    // Starts as size blanks with the initial text over them, cut at size: Field(8, "Karel") holds
    // "Karel   ".
    explicit Field(std::size_t size, std::string_view w1250 = {}) : bytes(size, ' ') {
        bytes.replace(0, std::min(size, w1250.size()), w1250.substr(0, size));
    }
    // In place: the window holds on to the bytes.
    void Set(std::string_view w1250) {
        // Copies at most size bytes and blanks the rest, so the length never changes and the
        // window keeps seeing the same buffer.
        const std::size_t kept = std::min(bytes.size(), w1250.size());
        bytes.replace(0, kept, w1250.substr(0, kept));
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(kept), bytes.end(), ' ');
    }
    // Hands out the buffer's address and size; the Field must outlive any window bound to it.
    TextVariable Variable() { return {bytes.data(), bytes.size()}; }
    std::string bytes;
};

// Width and height default to kAuto.
Control Make(int number, ControlKind kind, std::string text, int x, int y, int width = kAuto,
             int height = kAuto) {
    return MakeControl(number, "", kind, std::move(text), x, y, width, height);
}

// Control numbers; a later test shows that tab order follows them, not declaration order.
constexpr int kWelcome = 1, kPrompt = 2, kName = 3, kStart = 4, kTables = 5, kProgress = 6,
              kStatus = 7;

// The tester's start window in small: every kind of control once.
class SampleWindow : public ::testing::Test {
protected:
    void SetUp() override {
        description.name = "dbprobe$dbpro001";
        description.caption = "Test kompatibilty SQL"_w1250.str();
        description.icon = "DatabaseImport.ico";
        description.wallpaper = "back_blue.jpg";
        description.width = 220;
        description.height = 130;

        auto& c = description.controls;
        c.push_back(Make(kWelcome, ControlKind::Text, "Vítejete !"_w1250.str(), 10, 6));
        c.push_back(Make(kPrompt, ControlKind::Prompt, "&Zdroj dat:"_w1250.str(), 10, 24));
        c.push_back(Make(kName, ControlKind::Entry, "", 60, 22, 100, 12));
        // The entry edits name in place; editWidth 12 shows up below as the line edit's maxLength.
        c.back().variable = name.Variable();
        c.back().editWidth = 12;
        c.push_back(Make(kStart, ControlKind::Button, "&Spustit"_w1250.str(), 160, 108, 50, 14));
        c.back().tooltip = "Spustí test"_w1250.str();
        c.back().closesWindow = true;
        c.push_back(Make(kTables, ControlKind::List, "", 10, 40, 100, 60));
        // The list reads the vector through this pointer, so rows added later appear on Redisplay.
        c.back().rows = &rows;
        c.push_back(Make(kProgress, ControlKind::Progress, "", 120, 40, 90, 10));
        // The progress bar reads progress through this pointer on each Redisplay.
        c.back().value = &progress;
        c.push_back(Make(kStatus, ControlKind::Text, "", 120, 56));
        c.back().variable = status.Variable();
        Font warning;
        warning.bold = true;
        // The text shows in Qt::red, so the value is read as RGB with red in the high byte.
        warning.color = 0xFF0000;
        c.back().font = warning;

        // Widgets are built here; the OpenWindow event waits in the queue for the first NextEvent.
        window = services.Open(description);
    }

    QWidget* Widget(int control) { return services.ControlWidget(window, control); }

    // The variables outlive the window that shows them.
    Field name{16, "dbprobe-demo"};
    Field status{24, "Připraven"_w1250};
    std::vector<std::string> rows{"TEST_DAT"_w1250.str(), "Číselník"_w1250.str()};
    std::int32_t progress = 25;
    QtWindowServices services;
    WindowDescription description;
    WindowId window = 0;
};

TEST_F(SampleWindow, PlacesControlsInDialogUnitsOfTheWindowFont) {
    QWidget* top = services.WindowWidget(window);
    ASSERT_NE(top, nullptr);
    const QFontMetrics metrics(top->font());
    // The average character width is the width of the 52 letters divided by 52 and rounded, so 338
    // px gives (338+26)/52 = 7. px scales dialog units by average/4 (220 units at 7 px is 385),
    // and py scales them by the line height/8 (130 units at 16 px is 260).
    const int average =
        (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") + 26) /
        52;
    const auto px = [&](int units) { return static_cast<int>(std::lround(units * average / 4.0)); };
    const auto py = [&](int units) {
        return static_cast<int>(std::lround(units * metrics.height() / 8.0));
    };

    EXPECT_EQ(top->size(), QSize(px(220), py(130)));
    for (const Control& control : description.controls) {
        SCOPED_TRACE(control.number);
        const QRect geometry = Widget(control.number)->geometry();
        EXPECT_EQ(geometry.topLeft(), QPoint(px(control.x), py(control.y)));
        // Automatic sizes are skipped here; only the welcome text's height is checked below.
        if (control.width != kAuto) {
            EXPECT_EQ(geometry.width(), px(control.width));
        }
        if (control.height != kAuto) {
            EXPECT_EQ(geometry.height(), py(control.height));
        }
    }
    // An automatic text is one line of its own font high.
    EXPECT_EQ(Widget(kWelcome)->height(), Widget(kWelcome)->fontMetrics().height());
    EXPECT_GT(Widget(kWelcome)->width(), 0);
}

TEST_F(SampleWindow, ShowsTheCzechTextsAndBoundValues) {
    QWidget* top = services.WindowWidget(window);
    EXPECT_EQ(top->windowTitle(), Utf8("Test kompatibilty SQL"));
    EXPECT_FALSE(top->windowIcon().isNull());
    EXPECT_EQ(static_cast<QLabel*>(Widget(kWelcome))->text(), Utf8("Vítejete !"));
    // The prompt's access key moves focus to the entry declared right after it.
    EXPECT_EQ(static_cast<QLabel*>(Widget(kPrompt))->buddy(), Widget(kName));
    EXPECT_EQ(static_cast<QLineEdit*>(Widget(kName))->text(), Utf8("dbprobe-demo"));
    EXPECT_EQ(static_cast<QLineEdit*>(Widget(kName))->maxLength(), 12);
    EXPECT_EQ(Widget(kStart)->toolTip(), Utf8("Spustí test"));
    auto* list = static_cast<QListWidget*>(Widget(kTables));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), Utf8("Číselník"));
    EXPECT_EQ(static_cast<QProgressBar*>(Widget(kProgress))->value(), 25);

    auto* state = static_cast<QLabel*>(Widget(kStatus));
    EXPECT_EQ(state->text(), Utf8("Připraven"));
    EXPECT_TRUE(state->font().bold());
    EXPECT_EQ(state->palette().color(QPalette::WindowText), QColor(Qt::red));

    // Shown before grabbing, so the screenshot has its real layout.
    top->show();
    const QImage shot = top->grab().toImage();
    EXPECT_TRUE(shot.save(ArtifactPath("sample_window.png")));
    // The wallpaper shows where no control is.
    const QColor free = shot.pixelColor(2, shot.height() - 3);
    EXPECT_GT(free.blue(), free.red() + 20);
}

TEST_F(SampleWindow, RedisplayShowsChangedVariablesAndProgress) {
    status.Set("Zápis 500 vět"_w1250);
    progress = 500;
    rows.push_back("Výsledky"_w1250.str());
    // The maximum is raised before redisplaying, so a value of 500 lies within range.
    services.SetProperty(window, kProgress, property::ProgressMaximum, 1000);
    services.Redisplay(window);

    EXPECT_EQ(static_cast<QLabel*>(Widget(kStatus))->text(), Utf8("Zápis 500 vět"));
    const auto* bar = static_cast<QProgressBar*>(Widget(kProgress));
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->value(), 500);
    EXPECT_EQ(static_cast<QListWidget*>(Widget(kTables))->count(), 3);

    // Past the end the bar shows full rather than ignoring the value.
    progress = 5000;
    services.Redisplay(window);
    EXPECT_EQ(bar->value(), 1000);
}

TEST(QtEntry, TypingWritesTheVariableBackBlankPadded) {
    struct Case {
        const char* what;
        std::string initial;  // windows-1250
        const char* typed;    // UTF-8, appended to what the entry shows
        int editWidth;
        std::size_t size;
        std::string expected;  // windows-1250
    };
    // The entry shows the variable without its trailing blanks, so typing X after "Karel   " gives
    // "KarelX  ". A maxLength of 4 keeps only "abcd", and a 6-byte variable cuts what the entry
    // holds. The euro sign has a windows-1250 byte, while the smiley has none and is written as a
    // question mark.
    const Case cases[] = {
        {"Czech letters", "", "Žluťoučký", 20, 12, "Žluťoučký   "_w1250.str()},
        {"appended to the shown value", "Karel   ", "X", 20, 8, "KarelX  "},
        {"edit width limits", "", "abcdefghij", 4, 8, "abcd    "},
        {"cut to the variable", "", "abcdefghij", 20, 6, "abcdef"},
        {"outside the code page", "", "a€b☺", 20, 5,
         "a\x80"
         "b? "},
    };
    QtWindowServices services;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Field field(c.size, c.initial);
        WindowDescription description;
        description.controls.push_back(Make(1, ControlKind::Entry, "", 4, 4, 80, 12));
        description.controls.back().variable = field.Variable();
        description.controls.back().editWidth = c.editWidth;
        const WindowId window = services.Open(description);
        auto* entry = static_cast<QLineEdit*>(services.ControlWidget(window, 1));
        // Moves the cursor to the end without selecting, so the typed text is appended.
        entry->end(false);
        Type(entry, Utf8(c.typed));
        // Checked straight after typing, with no redisplay or event: every edit is written back to
        // the bytes at once.
        EXPECT_EQ(field.bytes, c.expected);
        // Closed each time, so every case starts with a fresh window.
        services.Close(window);
    }
}

TEST_F(SampleWindow, EventsComeInOrderStartingWithTheOpenWindowEvent) {
    const auto next = [&] {
        const std::optional<Event> event = services.NextEvent(window);
        // (-1, -1) stands for no event, which NextEvent returns once the window is gone.
        return event ? std::pair(event->number, event->control) : std::pair(-1, -1);
    };
    EXPECT_EQ(next(), std::pair(event::OpenWindow, 0));
    EXPECT_TRUE(services.WindowWidget(window)->isVisible());

    // The loop waits until the user clicks.
    QTimer::singleShot(20, [&] { static_cast<QPushButton*>(Widget(kStart))->click(); });
    EXPECT_EQ(next(), std::pair(event::Accepted, kStart));

    // Posted events come back unchanged, even with numbers the services do not define.
    services.Post(window, {event::CloseDown + 100, kTables, 0});
    EXPECT_EQ(next(), std::pair(event::CloseDown + 100, kTables));

    // The title-bar close only asks; the caller closes.
    QTimer::singleShot(0, [&] { services.WindowWidget(window)->close(); });
    EXPECT_EQ(next(), std::pair(event::CloseWindow, 0));
    EXPECT_TRUE(services.WindowWidget(window)->isVisible());
    // With false the default processing is skipped and the window stays; with true, as below, a
    // CloseWindow destroys it.
    services.Finish(window, {event::CloseWindow, 0, 0}, false);
    EXPECT_TRUE(services.WindowWidget(window)->isVisible());

    // A closing button's default processing asks to close, ahead of the rest.
    services.Post(window, {event::Accepted, kTables, 0});
    // Finishing the closing button's Accepted with default processing puts a CloseWindow ahead of
    // the Accepted already posted.
    services.Finish(window, {event::Accepted, kStart, 0}, true);
    EXPECT_EQ(next(), std::pair(event::CloseWindow, 0));
    services.Finish(window, {event::CloseWindow, 0, 0}, true);
    EXPECT_EQ(services.WindowWidget(window), nullptr);
    // Once the window is destroyed, its widget lookup gives null and NextEvent gives nothing.
    EXPECT_EQ(services.NextEvent(window), std::nullopt);
}

TEST_F(SampleWindow, AlertKeysArriveAsEventsOfTheirControl) {
    struct Case {
        const char* what;
        int control;
        std::function<void(QWidget*)> act;
        int expected;
    };
    // A list widget takes mouse events on its viewport, so the double click goes there.
    const auto viewport = [](QWidget* list) { return static_cast<QListWidget*>(list)->viewport(); };
    const Case cases[] = {
        {"Enter in an entry", kName, [](QWidget* w) { PressKey(w, Qt::Key_Return); }, key::Enter},
        {"Enter on the keypad", kName, [](QWidget* w) { PressKey(w, Qt::Key_Enter); }, key::Enter},
        {"Esc in a list", kTables, [](QWidget* w) { PressKey(w, Qt::Key_Escape); }, key::Esc},
        {"double-click on a row", kTables, [&](QWidget* w) { DoubleClick(viewport(w)); },
         key::LeftDoubleClick},
    };
    // The OpenWindow event is taken first, so each later NextEvent returns what a key caused.
    ASSERT_EQ(services.NextEvent(window)->number, event::OpenWindow);
    services.SetAlertKeys(window, kName, {key::Enter});
    services.SetAlertKeys(window, kTables, {key::Esc, key::LeftDoubleClick});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act(Widget(c.control));
        const std::optional<Event> event = services.NextEvent(window);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->number, event::AlertKey);
        EXPECT_EQ(event->control, c.control);
        EXPECT_EQ(event->key, c.expected);
    }

    // A key the control was not given stays the control's own.
    PressKey(Widget(kName), Qt::Key_Escape);
    services.Post(window, {event::CloseDown, 0, 0});
    EXPECT_EQ(services.NextEvent(window)->number, event::CloseDown);
}

// Keys of the whole window reach it wherever the focus is; Enter presses the
// focused button, elsewhere the default one; Tab follows the control numbers.
TEST_F(SampleWindow, WindowKeysDefaultButtonAndTabOrder) {
    // Reopened from a changed description: kStart becomes the default button, and kName and
    // kTables swap places in the list.
    services.Close(window);
    for (Control& c : description.controls)
        if (c.number == kStart) c.defaultButton = true;
    // Declared out of number order: the tab order still follows the numbers.
    std::swap(description.controls[2], description.controls[4]);
    window = services.Open(description);
    ASSERT_EQ(services.NextEvent(window)->number, event::OpenWindow);

    const auto next = [&] {
        services.Post(window, {event::CloseDown, 0, 0});  // a fence after what the key caused
        std::vector<Event> events;
        for (std::optional<Event> e = services.NextEvent(window);
             e && e->number != event::CloseDown; e = services.NextEvent(window))
            events.push_back(*e);
        return events;
    };
    // With no alert keys set, Return in the entry presses the default button, giving Accepted for
    // kStart.
    PressKey(Widget(kName), Qt::Key_Return);
    std::vector<Event> events = next();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].number, event::Accepted);
    EXPECT_EQ(events[0].control, kStart);

    // Control 0 sets the keys for the whole window. Each press then gives an AlertKey naming the
    // control that had the key, and exactly two events arrive, so Return no longer presses the
    // default button.
    services.SetAlertKeys(window, 0, {key::Enter, key::Esc});
    for (const int control : {kName, kStart, kTables}) {
        SCOPED_TRACE(control);
        PressKey(Widget(control), Qt::Key_Escape);
        PressKey(Widget(control), Qt::Key_Return);
        events = next();
        ASSERT_EQ(events.size(), 2U);
        EXPECT_EQ(events[0].number, event::AlertKey);
        EXPECT_EQ(events[0].key, key::Esc);
        EXPECT_EQ(events[0].control, control);
        EXPECT_EQ(events[1].key, key::Enter);
    }

    // Walks the focus chain from the entry and collects the first three tab-focusable widgets:
    // numbers 3, 4, 5, then back to 3, despite the swap.
    QWidget* at = Widget(kName);
    std::vector<QWidget*> order;
    while (order.size() < 3) {
        at = at->nextInFocusChain();
        if (at->focusPolicy() & Qt::TabFocus) order.push_back(at);
    }
    const std::vector<QWidget*> expected = {Widget(kStart), Widget(kTables), Widget(kName)};
    EXPECT_EQ(order, expected);
}

// A window opened over another belongs to it: a dialog modal to it alone,
// centred on it, and nothing clicked beneath it is queued. Message boxes
// belong to the window opened last.
TEST_F(SampleWindow, AWindowOpenedOverAnotherOwnsItsInput) {
    ASSERT_EQ(services.NextEvent(window)->number, event::OpenWindow);
    WindowDescription small;
    small.caption = "Vyberte";
    small.width = 80;
    small.height = 40;
    small.controls.push_back(Make(1, ControlKind::Button, "OK", 10, 10, 40, 14));
    // Opened while the sample window is still open, so the sample window owns it.
    const WindowId dialog = services.Open(small);
    ASSERT_EQ(services.NextEvent(dialog)->number, event::OpenWindow);
    QWidget* over = services.WindowWidget(dialog);
    QWidget* under = services.WindowWidget(window);
    EXPECT_EQ(over->parentWidget(), under);
    EXPECT_TRUE(over->isWindow());
    EXPECT_EQ(over->windowModality(), Qt::WindowModal);
    // Centred on its owner to within 4 pixels of Manhattan distance.
    EXPECT_LE((over->frameGeometry().center() - under->frameGeometry().center()).manhattanLength(),
              4);

    QWidget* boxOwner = nullptr;
    WhenBoxShows driver([&](QMessageBox* box) {
        boxOwner = box->parentWidget();
        box->buttons().front()->click();
    });
    // Show blocks until the driver clicks the box's first button; the box's parent shows which
    // window owns it.
    services.Show(MessageBox{});
    EXPECT_EQ(boxOwner, over);

    // Clicked beneath the dialog (as a stray event would): nothing queued.
    static_cast<QPushButton*>(Widget(kStart))->click();
    under->close();
    services.Close(dialog);
    // The fence is the first event that comes back, so neither the click nor the close was queued.
    services.Post(window, {event::CloseDown, 0, 0});
    EXPECT_EQ(services.NextEvent(window)->number, event::CloseDown);
    // With the dialog gone the window answers again.
    static_cast<QPushButton*>(Widget(kStart))->click();
    EXPECT_EQ(services.NextEvent(window)->control, kStart);
}

// Texts on the window's own wallpaper stay dark under a dark desktop theme;
// the controls with a background of their own follow the theme.
TEST_F(SampleWindow, ADarkThemeKeepsTheTextsOnTheWallpaperReadable) {
    services.Close(window);
    // The application palette is saved and restored after the grab, so later tests see the usual
    // one.
    const QPalette saved = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Base, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::ButtonText, QColor(0xf0, 0xf0, 0xf0));
    QApplication::setPalette(dark);
    window = services.Open(description);
    ASSERT_EQ(services.NextEvent(window)->number, event::OpenWindow);
    const QImage grab = services.WindowWidget(window)->grab().toImage();
    grab.save(ArtifactPath("sample_window_dark.png"));
    QApplication::setPalette(saved);

    // In the welcome text's box: the wallpaper is the lightest colour, the
    // text the darkest; they must stand well apart.
    const QRect logical = Widget(kWelcome)->geometry();
    // The grab is in device pixels while the geometry is logical, so the rectangle is scaled by
    // the ratio.
    const qreal ratio = grab.devicePixelRatio();  // the grab counts device pixels
    const QRect text(logical.topLeft() * ratio, logical.size() * ratio);
    // The darkest and lightest grey levels inside the welcome text's rectangle.
    int darkest = 255, lightest = 0;
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x) {
            const int gray = qGray(grab.pixel(x, y));
            darkest = std::min(darkest, gray);
            lightest = std::max(lightest, gray);
        }
    // The text must stay dark and stand at least 100 grey levels from the wallpaper, although the
    // dark palette's window text is light.
    EXPECT_LT(darkest, 80);
    EXPECT_GT(lightest - darkest, 100);
    EXPECT_EQ(Widget(kWelcome)->palette().color(QPalette::WindowText).lightness() < 80, true);
    // The entry keeps the theme's colours.
    EXPECT_EQ(Widget(kName)->palette().color(QPalette::Base), QColor(0x30, 0x30, 0x30));
}

TEST_F(SampleWindow, SelectChoiceAndDisable) {
    // No row is chosen at first; choices count from 1, so with two rows 2 is the last.
    EXPECT_EQ(services.Choice(window, kTables), 0);
    services.Select(window, kTables, 2);
    EXPECT_EQ(services.Choice(window, kTables), 2);
    services.Select(window, kTables, 9);  // past the rows: the choice stays
    EXPECT_EQ(services.Choice(window, kTables), 2);
    services.Disable(window, kStart);
    EXPECT_FALSE(Widget(kStart)->isEnabled());
}

TEST(QtCursor, WaitCursorGivesWayToTheArrowInABox) {
    QtWindowServices services;
    // Two wait requests, yet the single arrow request below removes the override cursor.
    services.SetCursor(Cursor::Wait);
    services.SetCursor(Cursor::Wait);  // once is enough to undo twice
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Qt::CursorShape inBox = Qt::WaitCursor;
    WhenBoxShows driver([&](QMessageBox* box) {
        inBox = QApplication::overrideCursor()->shape();
        box->buttons().front()->click();
    });
    services.Show(MessageBox{});
    // Inside the box the cursor is the arrow, and the wait cursor returns once Show is done.
    EXPECT_EQ(inBox, Qt::ArrowCursor);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    services.SetCursor(Cursor::Arrow);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(QtWindow, MissingIconAndWallpaperFilesLeaveTheWindowPlain) {
    QtWindowServices services;
    // This icon file is found and becomes the application icon, unlike the missing window files
    // below.
    services.SetDefaultIcon("DatabaseImport.ico");
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    WindowDescription description;
    description.icon = "chybi.ico";
    description.wallpaper = "chybi.jpg";
    description.width = 40;
    description.height = 20;
    const WindowId window = services.Open(description);
    QWidget* top = services.WindowWidget(window);
    ASSERT_NE(top, nullptr);
    top->show();
    const QImage shot = top->grab().toImage();
    // Missing icon and wallpaper files raise no error; the window is filled with its palette's
    // window colour.
    EXPECT_EQ(shot.pixelColor(2, 2), top->palette().color(QPalette::Window));
}

struct BoxCase {
    const char* what;   // names the test case
    std::string named;  // windows-1250
    int buttons;
    const char* press;  // UTF-8 caption; none: the box is closed instead
    int expected;
};

// Names each parameter in gtest's output.
void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.what; }

class QtMessageBox : public ::testing::TestWithParam<BoxCase> {
protected:
    void SetUp() override {
        // The Buttons setting supplies the standard captions in order; with this list the Yes and
        // No buttons read "&Ano" and "&Ne".
        WriteSetting(setting::Buttons,
                     "OK,&Ano,&Ne,&Přeruš,&Znovu,&Ignoruj,&Storno,&Pomoc"_w1250.str());
    }
    void TearDown() override { ResetSettings(); }
    QtWindowServices services;
};

TEST_P(QtMessageBox, ReturnsThePressedButton) {
    const BoxCase& c = GetParam();
    QStringList captions;
    bool stayed = false;
    WhenBoxShows driver([&](QMessageBox* box) {
        captions = Captions(box);
        // Without a press the driver tries Escape and then close. A Yes/No box answers No to
        // these, while a box with named buttons stays open and gets its first button clicked so
        // Show can return.
        if (!c.press) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &esc);
            if (box->isVisible()) box->close();
            // A box that neither answered: only a pressed button does.
            stayed = box->isVisible();
            if (stayed) box->buttons().front()->click();
            return;
        }
        QAbstractButton* button = ButtonCaptioned(box, Utf8(c.press));
        ASSERT_NE(button, nullptr) << c.press;
        button->click();
    });
    MessageBox box;
    box.text = "Tabulka TEST_DAT existuje.|Pokračovat?"_w1250.str();
    box.caption = "Test"_w1250.str();
    box.icon = std::string(icon::Question);
    box.named = c.named;
    box.buttons = c.buttons;
    // A standard box returns the button's code; a named box returns the pressed button's position
    // counted from 1.
    EXPECT_EQ(services.Show(box), c.expected);
    EXPECT_TRUE(driver.Seen());
    // Named buttons (the error prompt's "stop") wait for a press.
    EXPECT_EQ(stayed, !c.press && !c.named.empty());
    const QStringList shown = c.named.empty()
                                  ? QStringList({Utf8("&Ano"), Utf8("&Ne")})
                                  : QStringList({Utf8("&Pokračovat"), Utf8("&Ukončit")});
    EXPECT_EQ(captions, shown);
}

// Named captions are separated by "|".
const std::string kNamed = "&Pokračovat|&Ukončit"_w1250.str();
INSTANTIATE_TEST_SUITE_P(
    Cases, QtMessageBox,
    ::testing::Values(BoxCase{"FirstNamed", kNamed, 0, "&Pokračovat", 1},
                      BoxCase{"SecondNamed", kNamed, 0, "&Ukončit", 2},
                      BoxCase{"NamedNeitherEscNorClosingAnswers", kNamed, 0, nullptr, 1},
                      BoxCase{"Yes", "", button::Yes | button::No, "&Ano", button::Yes},
                      BoxCase{"No", "", button::Yes | button::No, "&Ne", button::No},
                      BoxCase{"ClosedGivesNo", "", button::Yes | button::No, nullptr, button::No}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.what); });

// The letter after "&" answers like a click on its button.
TEST(QtMessageBoxKeys, TheAccessKeyPressesItsButton) {
    QtWindowServices services;
    WhenBoxShows driver([](QMessageBox* box) {
        // "u" is the letter after "&" in the second named caption, so Show returns 2.
        QKeyEvent u(QEvent::KeyPress, Qt::Key_U, Qt::NoModifier, QStringLiteral("u"));
        QCoreApplication::sendEvent(box, &u);
    });
    MessageBox box;
    box.text = "Chyba";
    box.named = "&Pokračovat|&Ukončit"_w1250.str();
    EXPECT_EQ(services.Show(box), 2);
    EXPECT_TRUE(driver.Seen());
}

TEST(QtMessageBoxIcon, AMissingIconFileStillShowsTheBox) {
    QtWindowServices services;
    bool hadIcon = true;
    QString text;
    WhenBoxShows driver([&](QMessageBox* box) {
        // warning2.ico is not found, so the box shows without an icon pixmap.
        hadIcon = !box->iconPixmap().isNull();
        text = box->text();
        EXPECT_TRUE(box->grab().save(ArtifactPath("message_box.png")));
        box->buttons().front()->click();
    });
    MessageBox box;
    box.text = "Server neodpovídá.||Zkuste to později."_w1250.str();
    box.icon = "warning2.ico";
    EXPECT_EQ(services.Show(box), button::Ok);
    EXPECT_TRUE(driver.Seen());
    EXPECT_FALSE(hadIcon);
    // Each "|" in the text becomes a line break, so "||" leaves an empty line.
    EXPECT_EQ(text, Utf8("Server neodpovídá.\n\nZkuste to později."));
}

TEST(QtHaltDeathTest, ShowsTheHaltBoxThenEndsWithTheExitCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QtWindowServices services;
            WhenBoxShows driver([](QMessageBox* box) {
                // The child prints the box's title and text to stderr; the matcher expects the
                // title Halt and the given message before the process ends with code 3.
                std::fprintf(stderr, "[%s] %s\n", qPrintable(box->windowTitle()),
                             qPrintable(box->text()));
                box->buttons().front()->click();
            });
            services.Halt(3, "Chybí ovladač ODBC."_w1250);
        },
        ::testing::ExitedWithCode(3), "\\[Halt\\] Chyb.* ODBC");
}

}  // namespace
}  // namespace dbprobe::platform
