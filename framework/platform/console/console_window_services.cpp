/*
 * Renders window services as text on a pair of C streams. Status texts of bound Text controls are
 * printed when they change, message boxes are printed whole and answered, and a halt prints a box
 * before the process exits. ShowStatus, Show and Halt share two pieces of state: the loop in
 * progress (its prefix, a pending or in-place line) and the current run of repeated boxes. Other
 * output first calls SettleLines or Settle so that the loop's line ends before it. Texts arrive in
 * Windows-1250 and leave as UTF-8 with control characters escaped.
 */
#include "framework/platform/console/console_window_services.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/encoding.h"

namespace dbprobe::platform {
namespace {

std::string WithoutAccessKeys(std::string_view caption) {
    std::string out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        // A single '&' marks the access key and is dropped, so "&Save" becomes "Save" and "A && B"
        // becomes "A & B".
        if (caption[i] == '&' && i + 1 < caption.size() && caption[i + 1] != '&') continue;
        if (caption[i] == '&') ++i;  // "&&" is a literal ampersand
        out += caption[i];
    }
    return out;
}

struct BoxButton {
    int value;
    std::string caption;
};

std::vector<BoxButton> BoxButtons(const MessageBox& box) {
    std::vector<BoxButton> choices;
    if (!box.named.empty()) {
        // Named buttons answer with their position counting from 1; standard buttons answer with
        // their own value.
        int position = 0;
        for (const std::string& caption : NamedButtons(box.named))
            choices.push_back({++position, caption});
    } else {
        for (const StandardButton& b : StandardButtons(box.buttons))
            choices.push_back({b.value, b.caption});
    }
    return choices;
}

// "Zapisuji data do tabulky (12/1000)": the part before "(", n and N.
// `prefix` is a view into `text`.
bool LoopStatus(const std::string& text, std::string_view& prefix, long& n, long& total) {
    // For "Rows (12/1000)", open and slash are the last '(' and '/'. n must parse right up to the
    // slash and total right up to the final ')', giving 12, 1000 and the prefix "Rows ". A total
    // of 0 or any stray character fails.
    if (text.empty() || text.back() != ')') return false;
    const std::size_t open = text.rfind('(');
    const std::size_t slash = text.rfind('/');
    if (open == std::string::npos || slash == std::string::npos || slash < open) return false;
    char* end = nullptr;
    n = std::strtol(text.c_str() + open + 1, &end, 10);
    if (end != text.c_str() + slash) return false;
    total = std::strtol(text.c_str() + slash + 1, &end, 10);
    if (end != text.c_str() + text.size() - 1 || total <= 0) return false;
    prefix = std::string_view(text).substr(0, open);
    return true;
}

std::string Bar(long n, long total) {
    constexpr int kWidth = 30;
    // Filled cells are n*30/total clamped to 0..30: 12 of 1000 gives 0, 500 of 1000 gives 15, and
    // a count past the total still fills only 30.
    const long filled = std::min<long>(kWidth, std::max<long>(0, n * kWidth / total));
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kWidth - filled), '.') + "]";
}

}  // namespace

std::string EscapeControls(std::string_view text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass through, so UTF-8 sequences stay whole. Other control bytes
        // become two hex digits, so ESC (0x1b) becomes "\x1b".
        if (b >= 0x20 && b != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

std::string BoxText(const MessageBox& box) {
    std::string text = "== " + EscapeControls(ToUtf8(box.caption)) + " ==\n";
    for (const std::string& line : MessageLines(box.text))
        text += "   " + EscapeControls(ToUtf8(line)) + "\n";
    std::string buttons;
    for (const BoxButton& c : BoxButtons(box))
        buttons += (buttons.empty() ? "" : "  ") + std::string("[") + std::to_string(c.value) +
                   "] " + ToUtf8(WithoutAccessKeys(c.caption));
    return text + "   " + buttons + "\n";
}

ConsoleWindowServices::ConsoleWindowServices(std::FILE* out, std::FILE* in, Style style)
    : out_(out), in_(in) {
    // Style::Pipe, and an Auto output that is not a terminal, print loop statuses line by line
    // instead of in place.
    terminal_ = style == Style::Terminal || (style == Style::Auto && isatty(fileno(out)));
}

std::string ConsoleWindowServices::Printable(const std::string& w1250) const {
    std::string text = ToUtf8(w1250);
    // Redaction runs on the UTF-8 text before control characters are escaped.
    return EscapeControls(redact_ ? redact_(std::move(text)) : text);
}

void ConsoleWindowServices::EndRepeats() {
    if (repeats_ > 0) {
        // The count is of repeated prompts when any box with named buttons repeated, else of all
        // repeated boxes. Rows appear only when the repeats came at loop rows, as one row or as a
        // first–last range.
        std::string line = "   \u2026 the same error " +
                           std::to_string(prompts_ > 0 ? prompts_ : repeats_) + " more times";
        if (firstRow_ > 0)
            line += firstRow_ == lastRow_ ? " (row " + std::to_string(firstRow_) + ")"
                                          : " (rows " + std::to_string(firstRow_) + "\u2013" +
                                                std::to_string(lastRow_) + ")";
        std::fprintf(out_, "%s\n", line.c_str());
    }
    // Clearing repeated_ ends the run, so the next box is printed even if it matches an earlier
    // one.
    repeats_ = prompts_ = firstRow_ = lastRow_ = 0;
    repeated_.clear();
}

void ConsoleWindowServices::Settle() {
    SettleLines();
    EndRepeats();
}

void ConsoleWindowServices::SettleLines() {
    // An in-place terminal line is ended with a newline and a pipe's held-back status is printed.
    // Then no loop is current, so the next status counts as a new loop's first.
    if (inPlace_) {
        std::fprintf(out_, "\n");
        inPlace_ = false;
    }
    if (!pending_.empty()) {
        std::fprintf(out_, "%s\n", Printable(pending_).c_str());
        pending_.clear();
    }
    loopPrefix_.clear();
}

// Called for every row of a loop: compares and keeps texts in place.
void ConsoleWindowServices::ShowStatus(const std::string& text) {
    std::string_view prefix;
    long n = 0, total = 0;
    // A status without an "(n/N)" tail ends both the loop and the repeat run and is printed at
    // once. Row 0 keeps later repeats out of the row range.
    if (!LoopStatus(text, prefix, n, total)) {
        row_ = 0;
        Settle();
        std::fprintf(out_, "%s\n", Printable(text).c_str());
        return;
    }
    row_ = n;
    // A new row of a loop does not end a run of repeated boxes; a new loop
    // does. Within the run a row's status waits for a box that is printed.
    const bool sameRun = !repeated_.empty() && prefix == repeatsLoop_;
    if (!sameRun && !repeated_.empty()) {
        SettleLines();
        EndRepeats();
    }
    // The stored loop lets the next status tell whether the run's loop goes on.
    repeatsLoop_ = prefix;
    // Once a printed box has cleared loopPrefix_, the loop's next status in a pipe is held rather
    // than printed as a first line.
    if (sameRun && !terminal_ && prefix != loopPrefix_) {
        loopPrefix_ = prefix;
        pending_ = text;
        return;
    }
    if (terminal_) {
        if (prefix != loopPrefix_) SettleLines();
        loopPrefix_ = prefix;
        // \r returns to the line's start and ESC [K erases whatever a longer earlier status left
        // behind.
        std::fprintf(out_, "\r%s %s\x1b[K", Printable(text).c_str(), Bar(n, total).c_str());
        inPlace_ = true;
        return;
    }
    // Into a pipe a loop's first status is printed. Later ones only replace pending_, so the last
    // appears when the loop is settled.
    if (prefix != loopPrefix_) {
        SettleLines();
        loopPrefix_ = prefix;
        std::fprintf(out_, "%s\n", Printable(text).c_str());
        return;
    }
    pending_ = text;
}

void ConsoleWindowServices::Redisplay(WindowId window) {
    Window* w = Find(window);
    if (w == nullptr) return;
    for (const Control& c : w->description.controls) {
        if (c.kind != ControlKind::Text || c.variable.data == nullptr) continue;
        // The variable as bound, without its trailing blanks.
        std::string_view text(c.variable.data, c.variable.size);
        // A variable of only blanks trims to empty; it is remembered but prints nothing.
        const std::size_t end = text.find_last_not_of(' ');
        text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
        // shown_ is keyed by window and control number, so a status is printed only when that
        // control's text changes.
        std::string& shown = shown_[{window, c.number}];
        if (text == shown) continue;
        shown.assign(text);
        if (!shown.empty()) ShowStatus(shown);
    }
    std::fflush(out_);
}

int ConsoleWindowServices::AskTerminal(const MessageBox& box) {
    const std::vector<BoxButton> choices = BoxButtons(box);
    while (true) {
        std::fprintf(out_, "   answer: ");
        std::fflush(out_);
        char line[64];
        // End of input takes the first button. A line that is not one of the box's answer numbers
        // asks again; atoi gives 0 for non-numbers.
        if (std::fgets(line, sizeof line, in_) == nullptr) return FirstButton(box);
        const int picked = std::atoi(line);
        for (const BoxButton& c : choices)
            if (c.value == picked) return picked;
    }
}

int ConsoleWindowServices::Show(const MessageBox& box) {
    const std::string text = BoxText(box);
    // A box already in the run is only counted and answered, and its row widens the run's row
    // range.
    if (answerer_ && repeated_.count(text) != 0) {
        ++repeats_;
        if (!box.named.empty()) ++prompts_;
        if (row_ > 0) {
            if (firstRow_ == 0) firstRow_ = row_;
            lastRow_ = row_;
        }
        return answerer_(box);
    }
    SettleLines();
    if (repeats_ > 0) EndRepeats();
    // Texts stay in the run until a summary line ends it, so any box seen again since then counts
    // as a repeat.
    if (answerer_) repeated_.insert(text);
    std::fprintf(out_, "%s", redact_ ? redact_(text).c_str() : text.c_str());
    int answer = 0;
    // Without an answerer the user is asked only when both streams are terminals; otherwise the
    // first button answers.
    if (answerer_)
        answer = answerer_(box);
    else if (in_ != nullptr && isatty(fileno(in_)) && isatty(fileno(out_)))
        answer = AskTerminal(box);
    else
        answer = FirstButton(box);
    std::fprintf(out_, "   -> %d\n", answer);
    std::fflush(out_);
    return answer;
}

void ConsoleWindowServices::Halt(int exitCode, std::string_view text) {
    MessageBox box;
    box.caption = "Halt";
    box.text = std::string(text);
    box.icon = std::string(icon::Stop);
    Settle();
    std::fprintf(out_, "%s", redact_ ? redact_(BoxText(box)).c_str() : BoxText(box).c_str());
    std::fflush(out_);
    // std::exit does not return; the handler may replace the exit code.
    std::exit(haltHandler_ ? haltHandler_(exitCode, text) : exitCode);
}

}  // namespace dbprobe::platform
