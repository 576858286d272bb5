// The data source picker as a user meets it on the Qt window services: the
// list of a private odbc.ini (names in UTF-8, as unixODBC keeps them), the
// keys and buttons that answer it, its modality over the main window, and a
// data source named with Czech letters used by typing its name.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/main_window.h"
#include "app/picker.h"
#include "app/startup.h"
#include "app/test_table.h"
#include "framework/platform/qt/qt_window_services.h"
#include "framework/platform/scripted/scripted_window_services.h"
#include "odbc/session/environment.h"
#include "platform/encoding.h"
#include "platform/runtime_settings.h"

namespace dbprobe::app {
namespace {

using namespace platform::literals;
namespace fs = std::filesystem;

// The picker's window once it is on screen.
QWidget* ShownPicker() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QString::fromUtf8("Vyberte databázi SQL"))
            return w;
    return nullptr;
}

QPushButton* Button(QWidget* window, const char* caption) {
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(caption)) return b;
    return nullptr;
}

void Press(QWidget* widget, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

// Acts on the picker as soon as it shows.
void WhenPickerShows(std::function<void(QWidget*)> act) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        QWidget* picker = ShownPicker();
        if (picker == nullptr) return;
        poll->stop();
        poll->deleteLater();
        act(picker);
    });
    poll->start(5);
}

// A private odbc.ini: user and system data sources, one without a driver
// description, one named with Czech letters. The drivers are those of the
// test environment.
class PrivateDataSources : public ::testing::Test {
protected:
    void SetUp() override {
        const char* system = std::getenv("ODBCSYSINI");
        if (system == nullptr || !fs::exists(fs::path(system) / "odbcinst.ini"))
            GTEST_SKIP() << "no test environment (scripts/servers.sh start)";
        saved_ = {system, std::getenv("ODBCINI") ? std::getenv("ODBCINI") : ""};
        dir_ = fs::path(DBPROBE_TEST_ARTIFACTS) / "picker-odbc";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy_file(fs::path(system) / "odbcinst.ini", dir_ / "odbcinst.ini");
        Write("odbc.ini", "[beta]\nDriver = SQLite3\nDatabase = " + (dir_ / "b.sqlite").string() +
                              "\n\n[\xc3\x9a\xc4\x8d"
                              "etnictv\xc3\xad]\nDriver = SQLite3\n" +
                              "Database = " + (dir_ / "u.sqlite").string() +
                              "\n\n[nodriver]\nDriver =\n" + PgSection(system));
        Write("user.ini",
              "[Alpha]\nDriver = SQLite3\nDatabase = " + (dir_ / "a.sqlite").string() + "\n");
        setenv("ODBCSYSINI", dir_.c_str(), 1);
        setenv("ODBCINI", (dir_ / "user.ini").c_str(), 1);
        Globals().dataSource.Assign("before");
    }
    void TearDown() override {
        if (saved_.first.empty()) return;
        setenv("ODBCSYSINI", saved_.first.c_str(), 1);
        setenv("ODBCINI", saved_.second.c_str(), 1);
    }
    void Write(const char* name, const std::string& text) { std::ofstream(dir_ / name) << text; }
    // The PostgreSQL data source of the test environment with a database
    // that does not exist: its server answers in UTF-8 with the name in it.
    static std::string PgSection(const char* system) {
        std::ifstream in(fs::path(system) / "odbc.ini");
        std::stringstream out;
        bool inside = false;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] == '[') inside = line == "[dbprobe-pg-default]";
            if (!inside) continue;
            if (line[0] == '[') line = "[pg-missing]";
            if (line.rfind("Database", 0) == 0)
                line =
                    "Database = \xc3\x9a\xc4\x8d"
                    "et";
            out << line << "\n";
        }
        return "\n" + out.str();
    }

    fs::path dir_;
    std::pair<std::string, std::string> saved_;
};

TEST_F(PrivateDataSources, TheListIsSortedAndDecoded) {
    std::vector<std::string> shown;
    for (const PickerRow& row : ListDataSources())
        if (row.name != "pg-missing") shown.push_back(row.display);
    const std::vector<std::string> expected = {" Alpha (SQLite3)", " beta (SQLite3)",
                                               " nodriver ()", " Účetnictví (SQLite3)"_w1250.str()};
    EXPECT_EQ(shown, expected);
}

// Each way of answering the picker, as the user does it.
TEST_F(PrivateDataSources, EveryAnswerOfThePicker) {
    struct Case {
        const char* what;
        std::function<void(QWidget*, QListWidget*)> act;
        int result;
        std::string name;
    };
    const auto click = [](const char* caption) {
        return [caption](QWidget* w, QListWidget*) { Button(w, caption)->click(); };
    };
    const std::vector<Case> cases = {
        {"OK on the first row", click("OK"), 1, "Alpha"},
        {"Storno leaves the name", click("Storno"), 0, "before"},
        {"a row, then OK",
         [](QWidget* w, QListWidget* list) {
             list->setCurrentItem(
                 list->findItems(QString::fromUtf8(" Účetnictví"), Qt::MatchStartsWith).value(0));
             Button(w, "OK")->click();
         },
         1, "Účetnictví"_w1250.str()},
        {"Enter with the focus on Storno",
         [](QWidget* w, QListWidget*) { Press(Button(w, "Storno"), Qt::Key_Return); }, 1, "Alpha"},
        {"Esc in the list", [](QWidget*, QListWidget* list) { Press(list, Qt::Key_Escape); }, 0,
         "before"},
        {"Esc on OK", [](QWidget* w, QListWidget*) { Press(Button(w, "OK"), Qt::Key_Escape); }, 0,
         "before"},
        {"double-click on a row",
         [](QWidget*, QListWidget* list) {
             list->setCurrentRow(1);
             const QPoint at = list->visualItemRect(list->item(1)).center();
             QMouseEvent click(QEvent::MouseButtonDblClick, at, list->viewport()->mapToGlobal(at),
                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(list->viewport(), &click);
         },
         1, "beta"},
    };
    platform::InstallServices(std::make_unique<platform::QtWindowServices>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Globals().dataSource.Assign("before");
        WhenPickerShows([&](QWidget* picker) { c.act(picker, picker->findChild<QListWidget*>()); });
        EXPECT_EQ(RunPicker(), c.result);
        EXPECT_EQ(Globals().dataSource.Trimmed(), c.name);
    }
    platform::RemoveServices();
}

TEST_F(PrivateDataSources, OkOnAnEmptyListBlanksTheName) {
    Write("odbc.ini", "");
    Write("user.ini", "");
    platform::InstallServices(std::make_unique<platform::QtWindowServices>());
    WhenPickerShows([](QWidget* picker) {
        EXPECT_EQ(picker->findChild<QListWidget*>()->count(), 0);
        Press(picker->findChild<QListWidget*>(), Qt::Key_Return);
    });
    EXPECT_EQ(RunPicker(), 1);
    EXPECT_EQ(Globals().dataSource.Trimmed(), "");
    platform::RemoveServices();
}

// While the picker is open the main window takes no input: a click on
// "Start" beneath it starts nothing, not even after the picker closes.
TEST_F(PrivateDataSources, StartBeneathThePickerDoesNothing) {
    auto owned = std::make_unique<platform::QtWindowServices>();
    platform::QtWindowServices& services = *owned;
    platform::InstallServices(std::move(owned));
    MainWindow window;
    const platform::WindowId main = services.Open(window.Description());
    ASSERT_EQ(services.NextEvent(main)->number, platform::event::OpenWindow);
    QWidget* picked = nullptr;
    WhenPickerShows([&](QWidget* picker) {
        picked = picker;
        EXPECT_EQ(picker->parentWidget(), services.WindowWidget(main));
        EXPECT_TRUE(picker->isModal());
        static_cast<QPushButton*>(services.ControlWidget(main, mainctl::Start))->click();
        Button(picker, "Storno")->click();
    });
    EXPECT_EQ(RunPicker(), 0);
    ASSERT_NE(picked, nullptr);
    services.Post(main, {platform::event::CloseDown, 0, 0});
    EXPECT_EQ(services.NextEvent(main)->number, platform::event::CloseDown);
    services.Close(main);
    platform::RemoveServices();
}

// The name typed into the window reaches the driver manager as odbc.ini
// spells it, and a server's UTF-8 message reads as windows-1250 text.
// (The verdict comes while the run still shows the wait cursor; the Qt box
// shows the arrow over it.)
TEST_F(PrivateDataSources, CzechNamesGoBothWays) {
    platform::ResetSettings();
    auto scripted = std::make_unique<platform::ScriptedWindowServices>();
    platform::ScriptedWindowServices& screen = *scripted;
    platform::InstallServices(std::move(scripted));
    Globals().dataSource.Assign("Účetnictví"_w1250);
    screen.ScriptNextWindow({{platform::event::Accepted, mainctl::Start}});
    // The run shows the wait cursor while the driver works, the arrow after.
    std::vector<platform::Cursor> atBoxes;
    screen.OnBox([&](const platform::MessageBox&) { atBoxes.push_back(screen.CurrentCursor()); });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(atBoxes, std::vector<platform::Cursor>{platform::Cursor::Wait});
    EXPECT_EQ(screen.CurrentCursor(), platform::Cursor::Arrow);
    ASSERT_FALSE(screen.Boxes().empty());
    EXPECT_EQ(screen.Boxes().back().icon, std::string(platform::icon::None))
        << screen.Boxes().front().text;
    platform::RemoveServices();
    odbc::EndProgram();

    if (std::string(std::getenv("DBPROBE_DSNS") ? std::getenv("DBPROBE_DSNS") : "")
            .find("dbprobe-pg") == std::string::npos)
        GTEST_SKIP() << "PostgreSQL is not up";
    auto second = std::make_unique<platform::ScriptedWindowServices>();
    platform::ScriptedWindowServices& boxes = *second;
    platform::InstallServices(std::move(second));
    boxes.Answer(2);  // stop at the first prompt
    Globals().dataSource.Assign("pg-missing");
    boxes.ScriptNextWindow({{platform::event::Accepted, mainctl::Start}});
    RunProgram();
    ASSERT_FALSE(boxes.Boxes().empty());
    const std::string& prompt = boxes.Boxes().front().text;
    EXPECT_NE(prompt.find("\"Účet\""_w1250.str()), std::string::npos) << platform::ToUtf8(prompt);
    platform::RemoveServices();
    odbc::EndProgram();
}

}  // namespace
}  // namespace dbprobe::app
