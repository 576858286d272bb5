// The tester's two windows on the real Qt window services (offscreen): every
// control where its description puts it, the Czech texts shown, nothing cut
// off, and a screenshot of each for a person to look at.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QWidget>
#include <filesystem>

#include "app/main_window.h"
#include "app/picker.h"
#include "framework/platform/qt/dialog_units.h"
#include "framework/platform/qt/qt_window_services.h"
#include "platform/encoding.h"

namespace dbprobe::app {
namespace {

using namespace platform::literals;

// Converts a windows-1250 text from a description to the UTF-8 QString a widget holds, so both
// sides of every text comparison below are in the same encoding.
QString Shown(const std::string& w1250) { return QString::fromStdString(platform::ToUtf8(w1250)); }

// Leaves the window's rendering under DBPROBE_TEST_ARTIFACTS for a person to look at; a failed
// save fails the test and names the path, but the test goes on.
void SaveScreenshot(QWidget* window, const char* name) {
    std::filesystem::create_directories(DBPROBE_TEST_ARTIFACTS);
    const std::string path = std::string(DBPROBE_TEST_ARTIFACTS) + "/" + name;
    EXPECT_TRUE(window->grab().save(QString::fromStdString(path))) << path;
}

// Each control at its converted place, its text shown in full.
void CheckControls(platform::QtWindowServices& services, platform::WindowId id,
                   const platform::WindowDescription& description) {
    // The expected pixel places are derived from the description's own font, so a font change in
    // the description moves the expected values with it.
    const platform::DialogUnits units(platform::MakeFont(description.font));
    for (const platform::Control& c : description.controls) {
        SCOPED_TRACE(c.label);
        QWidget* widget = services.ControlWidget(id, c.number);
        ASSERT_NE(widget, nullptr);
        // Position must match exactly; width and height are checked only where the description
        // gives them, since kAuto leaves no expected figure.
        EXPECT_EQ(widget->x(), units.X(c.x));
        EXPECT_EQ(widget->y(), units.Y(c.y));
        if (c.width != platform::kAuto) {
            EXPECT_EQ(widget->width(), units.X(c.width));
        }
        if (c.height != platform::kAuto) {
            EXPECT_EQ(widget->height(), units.Y(c.height));
        }
        // Labels bound to a variable are left out, as their shown text need not equal the static
        // c.text.
        if (auto* label = qobject_cast<QLabel*>(widget); label && c.variable.data == nullptr) {
            QString expected = Shown(c.text);
            EXPECT_EQ(label->text(), expected);
            // The '&' mnemonic markers are not drawn, so they are removed before measuring; a text
            // wider than its label fails as cut off.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text().remove('&')),
                      label->width())
                << "cut off: " << label->text().toStdString();
        }
        // Every QAbstractButton, including check and radio buttons, gets the same text and fit
        // checks, whether bound to a variable or not.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(button->text(), Shown(c.text));
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text().remove('&')),
                      button->width());
        }
        // Inside the window.
        EXPECT_LE(widget->x() + widget->width(), services.WindowWidget(id)->width());
        EXPECT_LE(widget->y() + widget->height(), services.WindowWidget(id)->height());
    }
}

TEST(TesterWindowsQtTest, TheMainWindowAsDescribed) {
    platform::QtWindowServices services;
    MainWindow window;
    const platform::WindowId id = services.Open(window.Description());
    // OpenWindow must be the first event before any widget is looked up.
    ASSERT_EQ(services.NextEvent(id)->number, platform::event::OpenWindow);
    QWidget* shown = services.WindowWidget(id);
    EXPECT_EQ(shown->windowTitle(), QString("Test kompatibilty SQL"));
    CheckControls(services, id, window.Description());
    auto* welcome = qobject_cast<QLabel*>(services.ControlWidget(id, mainctl::Welcome));
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->text(), QString::fromUtf8("Vítejete !"));
    EXPECT_TRUE(welcome->font().bold());
    // A failing ASSERT above returns before this line, so a screenshot is only left when the
    // window was found.
    SaveScreenshot(shown, "main_window.png");
}

TEST(TesterWindowsQtTest, ThePickerListsTheDataSources) {
    platform::QtWindowServices services;
    // The rows come from whatever data sources the current environment has, so the count below is
    // compared with ListDataSources rather than a fixed number.
    const std::vector<PickerRow> rows = ListDataSources();
    std::vector<std::string> display;
    for (const PickerRow& row : rows) display.push_back(row.display);
    const platform::WindowDescription description = PickerDescription(display);
    const platform::WindowId id = services.Open(description);
    ASSERT_EQ(services.NextEvent(id)->number, platform::event::OpenWindow);
    services.Redisplay(id);
    CheckControls(services, id, description);
    // Control 2 is taken as the list in the picker's description.
    auto* list = qobject_cast<QListWidget*>(services.ControlWidget(id, 2));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), static_cast<int>(rows.size()));
    // The data sources scripts/test sets up, when this run has them.
    if (std::getenv("DBPROBE_DSNS") != nullptr) {
        const QList<QListWidgetItem*> sqlite =
            list->findItems(" dbprobe-sqlite (", Qt::MatchStartsWith);
        EXPECT_EQ(sqlite.size(), 1);
    }
    SaveScreenshot(services.WindowWidget(id), "picker.png");
}

// A dark desktop theme and a 12-point default font: every text still whole
// and in place, the texts on the wallpaper dark; screenshots to look at.
TEST(TesterWindowsQtTest, BothWindowsUnderADarkThemeAndALargeFont) {
    platform::QtWindowServices services;
    // The whole application's palette and font are saved here and set back at the end, after both
    // windows are closed.
    const QPalette savedPalette = QApplication::palette();
    const QFont savedFont = QApplication::font();
    QPalette dark;
    for (const auto& [role, color] : {std::pair{QPalette::Window, QColor(0x23, 0x23, 0x23)},
                                      {QPalette::WindowText, QColor(0xee, 0xee, 0xee)},
                                      {QPalette::Base, QColor(0x2d, 0x2d, 0x2d)},
                                      {QPalette::Text, QColor(0xee, 0xee, 0xee)},
                                      {QPalette::Button, QColor(0x3a, 0x3a, 0x3a)},
                                      {QPalette::ButtonText, QColor(0xee, 0xee, 0xee)}})
        dark.setColor(role, color);
    QApplication::setPalette(dark);
    QFont large = savedFont;
    large.setPointSize(12);
    QApplication::setFont(large);

    MainWindow window;
    const platform::WindowId id = services.Open(window.Description());
    ASSERT_EQ(services.NextEvent(id)->number, platform::event::OpenWindow);
    CheckControls(services, id, window.Description());
    // Each of these controls must draw its text with a lightness under 80 (on the 0–255 scale),
    // although the dark palette sets a light WindowText.
    for (const int text : {mainctl::Welcome, 2, 3, 4, 7, 10, 11}) {
        SCOPED_TRACE(text);
        EXPECT_LT(
            services.ControlWidget(id, text)->palette().color(QPalette::WindowText).lightness(),
            80);
    }
    SaveScreenshot(services.WindowWidget(id), "main_window_dark.png");

    // Fixed rows, one with windows-1250 letters, so the dark picker is checked with national text
    // whatever the environment lists.
    const std::vector<std::string> display = {" dbprobe-sqlite (SQLite3)",
                                              " Účetnictví (SQLite3)"_w1250.str()};
    const platform::WindowDescription picker = PickerDescription(display);
    // The picker opens while the main window is still open, and the two are closed in reverse
    // order.
    const platform::WindowId over = services.Open(picker);
    ASSERT_EQ(services.NextEvent(over)->number, platform::event::OpenWindow);
    services.Redisplay(over);
    CheckControls(services, over, picker);
    SaveScreenshot(services.WindowWidget(over), "picker_dark.png");
    services.Close(over);
    services.Close(id);
    QApplication::setPalette(savedPalette);
    QApplication::setFont(savedFont);
}

}  // namespace
}  // namespace dbprobe::app
