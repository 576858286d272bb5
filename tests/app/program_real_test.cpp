// The whole program on the scripted window services: start-up, the main
// window, "Start", the test run against the real data sources, the verdict,
// and the end. Failure paths use a data source that does not exist.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/startup.h"
#include "app/test_table.h"
#include "framework/platform/scripted/scripted_window_services.h"
#include "odbc/session/environment.h"
#include "odbc/session/statement_calls.h"
#include "platform/encoding.h"
#include "platform/runtime_settings.h"
#include "tests/support/attached_table.h"
#include "tests/support/scoped_config_dir.h"
#include "tests/support/test_dsns.h"

namespace dbprobe::app {
namespace {

using namespace platform::literals;

class ProgramTest : public ::testing::Test {
protected:
    // Each test starts from reset settings and empty table and key names, then installs fresh
    // scripted window services that record the boxes, halts, windows and redisplays the checks
    // below read.
    void SetUp() override {
        platform::ResetSettings();
        TesterVariables& vars = Globals();
        vars.tableName.Clear();
        vars.primaryKeyName.Clear();
        vars.secondKeyName.Clear();
        auto services = std::make_unique<platform::ScriptedWindowServices>();
        // The raw pointer is taken before the move hands ownership of the services to the
        // platform; screen_ is only an observer of that object.
        screen_ = services.get();
        platform::InstallServices(std::move(services));
    }
    // Removes the scripted services first, then resets settings and ends the ODBC program, so
    // nothing from one run carries into the next.
    void TearDown() override {
        platform::RemoveServices();
        platform::ResetSettings();
        odbc::EndProgram();
    }
    // Types the data source name and presses "Start".
    int RunWith(const std::string& dsn) {
        Globals().dataSource.Assign(dsn);
        // Control 13 is the "Start" button, and this accepted event is what the next window
        // receives; it must be scripted before RunProgram opens that window.
        screen_->ScriptNextWindow({{platform::event::Accepted, 13}});
        return RunProgram();
    }
    // The status texts in the order they were shown, each once.
    std::vector<std::string> Statuses() const {
        std::vector<std::string> shown;
        for (const auto& s : screen_->Redisplays()) {
            // Control 8 carries the status text; redisplays without it or with an empty text add
            // nothing.
            auto it = s.texts.find(8);
            // Only consecutive repeats are dropped, so A, A, B, A becomes A, B, A; a text shown
            // again later appears twice.
            if (it != s.texts.end() && !it->second.empty() &&
                (shown.empty() || shown.back() != it->second))
                shown.push_back(it->second);
        }
        return shown;
    }
    std::string Profile() const {
        // A missing file leaves the stream empty, so the result is then an empty string.
        std::ifstream in(config_.Path() / "dbprobe.INI");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    testing::ScopedConfigDir config_{"program"};
    platform::ScriptedWindowServices* screen_ = nullptr;
};

class ProgramRealTest : public ProgramTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProgramRealTest, ARunWithoutFailuresEndsWithTheGoodVerdict) {
    DBPROBE_REQUIRE_DSN(GetParam());
    // Removes a table left by an earlier run; its outcome is not checked because the table is
    // usually absent.
    testing::RunSql(GetParam(), "DROP TABLE Test_Korvelandix");
    EXPECT_EQ(RunWith(GetParam()), 0);

    ASSERT_FALSE(screen_->Boxes().empty());
    // On failure this streams the first box's text, which shows an unexpected error prompt.
    EXPECT_EQ(screen_->Boxes().size(), 1u) << screen_->Boxes().front().text;
    const platform::MessageBox& verdict = screen_->Boxes().back();
    EXPECT_EQ(verdict.caption, "Hotovo");
    EXPECT_EQ(verdict.icon, platform::icon::None);
    // rfind with position 0 only matches at the start, so this is a prefix check on the verdict
    // text.
    EXPECT_EQ(verdict.text.rfind("Test byl úspěšně dokončen !||"_w1250.str(), 0), 0u);
    EXPECT_TRUE(screen_->Halts().empty());

    const std::vector<std::string> statuses = Statuses();
    // Returns the index of the first match, or statuses.size() when the text was never shown,
    // which the ASSERT_LT below turns into a failure.
    auto position = [&](const std::string& text) {
        return std::find(statuses.begin(), statuses.end(), text) - statuses.begin();
    };
    const std::vector<std::string> expected = {"Vytvářím tabulku Test_Korvelandix"_w1250.str(),
                                               "Otevírám tabulku pro zápis"_w1250.str(),
                                               "Zapisuji data do tabulky (1/1000)"_w1250.str(),
                                               "Zapisuji data do tabulky (1000/1000)"_w1250.str(),
                                               "Mažu data z tabulky (1/1000)"_w1250.str(),
                                               "Mažu data z tabulky (1001/1000)"_w1250.str(),
                                               "Mažu tabulku Test_Korvelandix"_w1250.str()};
    // Each expected status must appear, and each must first appear after its predecessor's first
    // appearance.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_LT(position(expected[i]), static_cast<long>(statuses.size()))
            << platform::ToUtf8(expected[i]);
        if (i > 0) {
            EXPECT_LT(position(expected[i - 1]), position(expected[i]));
        }
    }
    EXPECT_EQ(statuses.back(), "Mažu tabulku Test_Korvelandix"_w1250.str());
    EXPECT_EQ(screen_->Redisplays().back().values.at(9), 5);  // the step counter
    // At the end of a finished run both controls 13 and 14 of the main window are disabled.
    EXPECT_EQ(screen_->Windows()[0].disabled, (std::set<int>{13, 14}));

    // The table is gone; the settings store wrote its bookkeeping.
    testing::AttachedTable check(GetParam());
    ASSERT_EQ(check.Connect(), 0);
    // The count query must fail, which shows the run dropped its table.
    EXPECT_FALSE(
        SQL_SUCCEEDED(odbc::ExecuteDirect(check.Main(), "SELECT COUNT(*) FROM Test_Korvelandix")));
    // Clears the error the failed query left behind.
    odbc::ClearErrors();
    EXPECT_EQ(Profile(), "[__Dont_Touch_Me__]\nSectors=0\n");
}

// The three data source names are the backends this test runs on, and DsnTestName turns each into
// the instance's name.
INSTANTIATE_TEST_SUITE_P(Backends, ProgramRealTest,
                         ::testing::Values("dbprobe-sqlite", "dbprobe-pg", "dbprobe-maria"),
                         testing::DsnTestName());

TEST_F(ProgramTest, AMissingDataSourcePromptsAndStoppingHaltsWithFive) {
    // Picks the second button, so the first prompt stops the test instead of going on.
    screen_->Answer(2);  // "&Ukončit" at the first prompt
    RunWith("NOPE");
    ASSERT_EQ(screen_->Boxes().size(), 1u);
    const platform::MessageBox& prompt = screen_->Boxes()[0];
    EXPECT_EQ(prompt.caption, "Chyba");
    EXPECT_EQ(prompt.icon, "warning2.ico");
    EXPECT_EQ(prompt.named, "&Pokračovat|&Ukončit"_w1250.str());
    EXPECT_EQ(
        prompt.text,
        "Při zápisu do databáze NOPE došlo k chybě !|Číslo chyby: 0x90 --> "_w1250.str() +
            "Data source name not found and no default driver specified" +
            "|Zdrojový soubor:Test_Korvelandix||Chcete v testu pokračovat nebo ho ukončit?"_w1250
                .str());
    // Stopping from the prompt produces exactly one halt, with exit code 5 and the interruption
    // text.
    ASSERT_EQ(screen_->Halts().size(), 1u);
    EXPECT_EQ(screen_->Halts()[0].exitCode, 5);
    EXPECT_EQ(screen_->Halts()[0].text, "Test přerušen z důvodu chyby !"_w1250.str());
}

TEST_F(ProgramTest, GoingOnThroughEveryPromptEndsWithTheWarningVerdict) {
    RunWith("NOPE");  // every box answers with its first button: "&Pokračovat", OK
    ASSERT_FALSE(screen_->Boxes().empty());
    const platform::MessageBox& verdict = screen_->Boxes().back();
    EXPECT_EQ(verdict.icon, platform::icon::Exclamation);
    EXPECT_EQ(verdict.text.rfind("Test byl dokončen !||"_w1250.str(), 0), 0u);
    // CREATE, OPEN, each insert (its own notify, then the prompt), REMOVE.
    int readErrors = 0, prompts = 0;
    for (const platform::MessageBox& box : screen_->Boxes()) {
        if (box.caption == "Chyba při čtení souboru"_w1250.str()) ++readErrors;
        if (box.caption == "Chyba") ++prompts;
    }
    // Each of the 1000 inserts shows one read-error box before its own prompt.
    EXPECT_EQ(readErrors, 1000);
    // Worked count: 1000 insert prompts plus one each for CREATE, OPEN and REMOVE gives 1003
    // "Chyba" boxes.
    EXPECT_EQ(prompts, 1000 + 3);
    EXPECT_TRUE(screen_->Halts().empty());
}

TEST_F(ProgramTest, AnEmptyDataSourceNameIsNotRejected) {
    screen_->Answer(2);
    RunWith("");
    ASSERT_FALSE(screen_->Boxes().empty());
    // The empty name is used as is, which leaves two spaces between "databáze" and "došlo" in the
    // prompt.
    EXPECT_EQ(
        screen_->Boxes()[0].text.rfind("Při zápisu do databáze  došlo k chybě !|"_w1250.str(), 0),
        0u)
        << platform::ToUtf8(screen_->Boxes()[0].text);
}

TEST_F(ProgramTest, ClosingWithoutATestStillEndsNormally) {
    Globals().dataSource.Assign("NOPE");
    // Control 14 closes the window without starting a test.
    screen_->ScriptNextWindow({{platform::event::Accepted, 14}});
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(screen_->Boxes().empty());
    // The settings store still writes its bookkeeping when no test ran.
    EXPECT_EQ(Profile(), "[__Dont_Touch_Me__]\nSectors=0\n");
}

}  // namespace
}  // namespace dbprobe::app
