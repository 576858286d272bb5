// The window services without a screen: the scripted implementation the
// framework's tests use, and the console one of the headless runner.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "framework/platform/console/console_window_services.h"
#include "framework/platform/scripted/scripted_window_services.h"
#include "platform/encoding.h"
#include "platform/runtime_settings.h"

namespace dbprobe::platform {
namespace {

using namespace literals;

// A window with a bound status text, a progress bar and two buttons, the
// second one closing the window.
struct SampleWindow {
    SampleWindow() {
        std::fill(std::begin(status), std::end(status), ' ');
        description.caption = "Test kompatibilty SQL"_w1250.str();
        Control text;
        text.number = 1;
        text.kind = ControlKind::Text;
        // The buffer is bound by address and size, so the services read the current status at
        // every Redisplay and SetStatus needs no call to them; it follows that a SampleWindow must
        // not be copied or moved once opened, or the description would point into the old object.
        text.variable = {status, sizeof status};
        Control progress;
        progress.number = 2;
        progress.kind = ControlKind::Progress;
        progress.value = &step;
        Control start;
        start.number = 3;
        start.kind = ControlKind::Button;
        start.text = "Start";
        // Copying start carries its Button kind over, so only the number, text and closing flag
        // differ.
        Control close = start;
        close.number = 4;
        close.text = "Zavřít"_w1250.str();
        close.closesWindow = true;
        // The controls keep numbers 1 to 4, all under 100, which EventNumbers relies on to pack an
        // event number and a control into one int.
        description.controls = {text, progress, start, close};
    }
    void SetStatus(std::string_view text) {
        std::fill(std::begin(status), std::end(status), ' ');
        std::copy(text.begin(), text.end(), status);
    }
    char status[80];
    std::int32_t step = 0;
    WindowDescription description;
};

std::vector<int> EventNumbers(WindowServices& services, WindowId window) {
    std::vector<int> numbers;
    // NextEvent returns an empty optional once the window has closed, which ends the loop; every
    // event is finished with default processing, so a close request is granted instead of refused.
    while (std::optional<Event> e = services.NextEvent(window)) {
        // Packs each event as number * 100 + control, for example the Accepted press of control 3
        // gives 103 and the open event on control 0 gives 51500; this only stays unambiguous while
        // control numbers stay below 100.
        numbers.push_back(e->number * 100 + e->control);
        services.Finish(window, *e, true);
    }
    return numbers;
}

TEST(ScriptedWindowServicesTest, EventsComeOpenFirstThenTheScriptThenClose) {
    struct Case {
        const char* what;
        std::vector<Event> script;
        std::vector<int> expected;  // number * 100 + control
    };
    // Each script is posted after Open, so it queues behind the open event; a closing button or a
    // CloseDown cuts the script short, and CloseDown ends with 51400 instead of the 51300 close
    // request.
    const Case cases[] = {
        {"nothing scripted: open, then asked to close", {}, {51500, 51300}},
        {"a button, then the script runs dry", {{event::Accepted, 3}}, {51500, 103, 51300}},
        {"a closing button closes the window",
         {{event::Accepted, 4}, {event::Accepted, 3}},
         {51500, 104, 51300}},
        {"close down", {{event::CloseDown, 0}, {event::Accepted, 3}}, {51500, 51400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedWindowServices services;
        SampleWindow sample;
        const WindowId window = services.Open(sample.description);
        for (const Event& e : c.script) services.Post(window, e);
        EXPECT_EQ(EventNumbers(services, window), c.expected);
    }
}

TEST(ScriptedWindowServicesTest, CloseIsRefusedWithoutDefaultProcessing) {
    ScriptedWindowServices services;
    SampleWindow sample;
    const WindowId window = services.Open(sample.description);
    services.NextEvent(window);  // open
    const Event close = *services.NextEvent(window);
    EXPECT_EQ(close.number, event::CloseWindow);
    // Finishing the close event without default processing refuses it, so the window stays open
    // and the event posted next is still delivered.
    services.Finish(window, close, false);
    services.Post(window, {event::Accepted, 3});
    EXPECT_EQ(services.NextEvent(window)->control, 3);
}

TEST(ScriptedWindowServicesTest, RecordsRedisplaysAndAnswersBoxesInOrder) {
    ScriptedWindowServices services;
    SampleWindow sample;
    const WindowId window = services.Open(sample.description);
    sample.SetStatus("Otevírám tabulku pro zápis"_w1250);
    sample.step = 1;
    // Each Redisplay records a snapshot keyed by control number: texts from bound text controls,
    // values from bound progress controls.
    services.Redisplay(window);
    ASSERT_EQ(services.Redisplays().size(), 1u);
    EXPECT_EQ(services.Redisplays()[0].texts.at(1), "Otevírám tabulku pro zápis"_w1250.str());
    EXPECT_EQ(services.Redisplays()[0].values.at(2), 1);

    MessageBox prompt;
    prompt.named = "&Pokračovat|&Ukončit"_w1250.str();
    MessageBox question;
    question.buttons = button::Yes | button::No;
    // Queues a single answer, which only the first Show takes; later boxes fall back to their
    // first button, which for the named prompt is 1.
    services.Answer(2);
    EXPECT_EQ(services.Show(prompt), 2);
    EXPECT_EQ(services.Show(question), button::Yes);  // no answer left: the first button
    EXPECT_EQ(services.Show(prompt), 1);
    EXPECT_EQ(services.Boxes().size(), 3u);

    // The scripted Halt records the exit code and message and returns, so the test goes on to
    // check the record.
    services.Halt(5, "Test přerušen z důvodu chyby !"_w1250);
    ASSERT_EQ(services.Halts().size(), 1u);
    EXPECT_EQ(services.Halts()[0].exitCode, 5);
}

// Captures what the console services print.
class ConsoleCapture {
public:
    // The temporary file is removed by the library when the destructor closes it.
    ConsoleCapture() : file_(std::tmpfile()) {}
    ~ConsoleCapture() { std::fclose(file_); }
    std::FILE* File() { return file_; }
    std::string Text() {
        // Flushes and rewinds before reading, so Text can be called more than once and always
        // returns everything printed so far.
        std::fflush(file_);
        std::rewind(file_);
        std::string text;
        char buffer[512];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
        return text;
    }

private:
    std::FILE* file_;
};

TEST(ConsoleWindowServicesTest, PrintsABoxWholeWithTheAnswerTaken) {
    // Starts from default runtime settings so nothing an earlier test changed alters what the box
    // prints.
    ResetSettings();
    ConsoleCapture out;
    ConsoleWindowServices services(out.File(), nullptr);
    services.SetAnswerer([](const MessageBox&) { return 2; });
    MessageBox box;
    box.caption = "Chyba";
    box.text =
        "Při zápisu do databáze TESTDB došlo k chybě !|Číslo chyby: 0x90 --> Login failed||Konec"_w1250
            .str();
    box.named = "&Pokračovat|&Ukončit"_w1250.str();
    EXPECT_EQ(services.Show(box), 2);
    // The text splits on '|' into indented lines, so the empty segment becomes a line of three
    // blanks; named buttons are numbered from 1 without their '&', and the answer taken is echoed
    // after "->".
    EXPECT_EQ(out.Text(),
              "== Chyba ==\n"
              "   Při zápisu do databáze TESTDB došlo k chybě !\n"
              "   Číslo chyby: 0x90 --> Login failed\n"
              "   \n"
              "   Konec\n"
              "   [1] Pokračovat  [2] Ukončit\n"
              "   -> 2\n");
}

TEST(ConsoleWindowServicesTest, WithoutATerminalTheFirstButtonAnswers) {
    ResetSettings();
    ConsoleCapture out;
    ConsoleWindowServices services(out.File(), nullptr);
    MessageBox box;
    box.caption = "Hotovo";
    box.text = "Test byl dokončen !"_w1250.str();
    box.buttons = button::Yes | button::No;
    EXPECT_EQ(services.Show(box), button::Yes);
    // Standard buttons are printed with their button values, so Yes shows as [2] and No as [4],
    // and the first one, 2, is both echoed and returned.
    EXPECT_NE(out.Text().find("[2] Yes  [4] No\n   -> 2\n"), std::string::npos) << out.Text();
}

TEST(ConsoleWindowServicesTest, PrintsEachStatusChangeOnce) {
    ConsoleCapture out;
    ConsoleWindowServices services(out.File(), nullptr);
    SampleWindow sample;
    const WindowId window = services.Open(sample.description);
    // A status buffer still all blank prints nothing; only a change to a non-blank status is
    // printed, so the repeated Redisplay on the next lines adds no line.
    services.Redisplay(window);  // blank: nothing to say
    sample.SetStatus("Vytvářím tabulku Test_Korvelandix"_w1250);
    services.Redisplay(window);
    services.Redisplay(window);
    sample.SetStatus("Otevírám tabulku pro zápis"_w1250);
    services.Redisplay(window);
    EXPECT_EQ(out.Text(), "Vytvářím tabulku Test_Korvelandix\nOtevírám tabulku pro zápis\n");
}

// In Pipe style a run of "Row (k/n)" statuses shows only its first and last rows; in Terminal
// style every row rewrites one line with a carriage return and an erase-to-end escape, with a
// 30-cell bar filled k/n of the way, so 1/3 gives 10 '#', and a newline ends the line before the
// next status.
TEST(ConsoleWindowServicesTest, ALoopShowsItsFirstAndLastStatusIntoAPipeAndOneLineOnATerminal) {
    struct Case {
        ConsoleWindowServices::Style style;
        std::string expected;
    };
    const Case cases[] = {
        {ConsoleWindowServices::Style::Pipe, "Start\nRow (1/3)\nRow (3/3)\nDone\n"},
        {ConsoleWindowServices::Style::Terminal,
         "Start\n\rRow (1/3) [##########....................]\x1b[K"
         "\rRow (2/3) [####################..........]\x1b[K"
         "\rRow (3/3) [##############################]\x1b[K\nDone\n"},
    };
    for (const Case& c : cases) {
        ConsoleCapture out;
        ConsoleWindowServices services(out.File(), nullptr, c.style);
        SampleWindow sample;
        const WindowId window = services.Open(sample.description);
        for (const char* status : {"Start", "Row (1/3)", "Row (2/3)", "Row (3/3)", "Done"}) {
            sample.SetStatus(status);
            services.Redisplay(window);
        }
        EXPECT_EQ(out.Text(), c.expected);
    }
}

TEST(ConsoleWindowServicesTest, RepeatedBoxesArePrintedOnceWithTheirCountAndRows) {
    ResetSettings();
    MessageBox prompt;
    prompt.caption = "Chyba";
    prompt.text = "Číslo chyby: 0x90 --> Server has gone away"_w1250.str();
    prompt.named = "&Pokračovat|&Ukončit"_w1250.str();
    MessageBox notice;
    notice.caption = "Chyba při čtení souboru"_w1250.str();
    notice.text = "Soubor Test_Korvelandix"_w1250.str();
    MessageBox other = prompt;
    other.text = "Číslo chyby: 0x90 --> Access denied"_w1250.str();
    struct Case {
        const char* what;
        bool answerer;  // without one every box is printed (a person answers each)
        std::string expected;
    };
    // Each expected box is its printed form followed by the echo of answer 1.
    const std::string p = BoxText(prompt) + "   -> 1\n", n = BoxText(notice) + "   -> 1\n",
                      o = BoxText(other) + "   -> 1\n";
    // With an answerer, the boxes repeated on rows 2 and 3 are folded into one line counting 2
    // more times and naming rows 2–3, written when a different box comes; without one every box is
    // printed each time, and every row's status with it.
    const Case cases[] = {
        {"answered by the option", true,
         "Row (1/4)\n" + n + p +
             "Row (3/4)\n   \u2026 the same error 2 more times (rows 2\u20133)\n" + o +
             "Row (4/4)\nDone\n"},
        {"answered one by one", false,
         "Row (1/4)\n" + n + p + "Row (2/4)\n" + n + p + "Row (3/4)\n" + n + p + o +
             "Row (4/4)\nDone\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleCapture out;
        ConsoleWindowServices services(out.File(), nullptr, ConsoleWindowServices::Style::Pipe);
        if (c.answerer) services.SetAnswerer([](const MessageBox&) { return 1; });
        SampleWindow sample;
        const WindowId window = services.Open(sample.description);
        for (const char* row : {"Row (1/4)", "Row (2/4)", "Row (3/4)"}) {
            sample.SetStatus(row);
            services.Redisplay(window);
            services.Show(notice);
            services.Show(prompt);
        }
        services.Show(other);
        for (const char* status : {"Row (4/4)", "Done"}) {
            sample.SetStatus(status);
            services.Redisplay(window);
        }
        EXPECT_EQ(out.Text(), c.expected);
    }
}

TEST(WindowServicesTest, ButtonsAndLinesOfABox) {
    EXPECT_EQ(NamedButtons("&Pokračovat|&Ukončit"),
              (std::vector<std::string>{"&Pokračovat", "&Ukončit"}));
    EXPECT_TRUE(NamedButtons("").empty());
    // Empty segments are kept, the trailing one included, so four segments give four lines.
    EXPECT_EQ(MessageLines("a||b|"), (std::vector<std::string>{"a", "", "b", ""}));
    ResetSettings();
    // 255 sets the eight low bits and yields eight buttons, Cancel being the seventh.
    const auto all = StandardButtons(255);
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[6].value, button::Cancel);
    EXPECT_EQ(StandardButtons(0).front().value, button::Ok);  // never a box without a button
}

}  // namespace
}  // namespace dbprobe::platform
