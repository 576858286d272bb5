/*
 * Shows a modal list of the ODBC data sources known to the driver manager and stores the one the
 * user picks in the program globals. RunPicker builds the window from PickerDescription, whose
 * list control points at a vector of display strings that RunPicker fills only afterwards from
 * ListDataSources, so that vector must stay alive and be filled before the window opens. Rows come
 * back sorted by a collated upper-case name. The list's 1-based choice indexes the same rows
 * vector the display strings were copied from, so both must keep one order.
 */
#include "app/picker.h"

#include <algorithm>

#include "app/test_table.h"
#include "framework/platform/window_services.h"
#include "odbc/session/odbc_api.h"
#include "platform/encoding.h"
#include "platform/trim.h"

namespace dbprobe::app {
namespace {

using namespace platform::literals;

// Byte size of each buffer SQLDataSources fills, terminating zero included; a longer name or
// description is cut to fit and the call returns SQL_SUCCESS_WITH_INFO, which the loop still
// accepts.
constexpr SQLSMALLINT kBufferLength = 80;

namespace pickctl {
// Control numbers shared by the window description and the event loop, which matches events
// against them.
inline constexpr int Prompt = 1, List = 2, Cancel = 3, Ok = 4;
}

}  // namespace

platform::WindowDescription PickerDescription(const std::vector<std::string>& rows) {
    platform::WindowDescription w;
    w.name = "dbprobe$dbpro002";
    w.label = "P1$DATAWIN";
    w.caption = "Vyberte databázi SQL"_w1250.str();
    w.width = 165;
    w.height = 174;
    using platform::ControlKind;
    platform::Control list =
        platform::MakeControl(pickctl::List, "?DRIVERLIST", ControlKind::List, "", 8, 23, 150, 100);
    // The control keeps only the address of rows, so the caller's vector must outlive the window,
    // and rows added to it after this call still show when the window opens.
    list.rows = &rows;
    list.format = "30LS(165)";
    w.controls = {
        platform::MakeControl(pickctl::Prompt, "?PROMPT1", ControlKind::Prompt,
                              "&Zdroje dat (ovladače):"_w1250.str(), 8, 9),
        list,
        platform::MakeControl(pickctl::Cancel, "?CANCEL", ControlKind::Button, "Storno", 95, 134,
                              45, 14),
        platform::MakeControl(pickctl::Ok, "?OK", ControlKind::Button, "OK", 25, 134, 45, 14),
    };
    return w;
}

std::vector<PickerRow> ListDataSources() {
    std::vector<PickerRow> rows;
    odbc::OdbcApi api;
    // No driver manager: an empty list, as when it knows no data source.
    if (!odbc::LoadOdbcApi(api)) return rows;
    SQLHENV env = SQL_NULL_HENV;
    api.AllocEnv(&env);
    // Each SQL_FETCH_NEXT call returns the next data source, the first call starting from the
    // first one; SQL_NO_DATA or any error ends the loop.
    while (true) {
        SQLCHAR name[kBufferLength] = {0};
        SQLCHAR description[kBufferLength] = {0};
        SQLSMALLINT nameLength = 0, descriptionLength = 0;
        const SQLRETURN rc = api.DataSources(env, SQL_FETCH_NEXT, name, kBufferLength, &nameLength,
                                             description, kBufferLength, &descriptionLength);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
        PickerRow row;
        // odbc.ini spells names and descriptions in UTF-8; the rows are windows-1250.
        row.name = platform::FromExternal(reinterpret_cast<const char*>(name)).substr(0, 60);
        const std::string driver =
            platform::TrimRight(platform::FromExternal(reinterpret_cast<const char*>(description)));
        // Example: name "pg" with driver "PostgreSQL" gives " pg (PostgreSQL)"; the whole line is
        // then cut to 165 characters.
        row.display = (" " + platform::TrimRight(row.name) + " (" + driver + ")").substr(0, 165);
        row.sortName = platform::UpperCase(row.name);
        // upper_bound inserts each row after any with an equal collated key, so the list stays
        // sorted and equal keys keep the order the driver manager returned them in.
        const auto at = std::upper_bound(rows.begin(), rows.end(), row,
                                         [](const PickerRow& a, const PickerRow& b) {
                                             return platform::Collate(a.sortName, b.sortName) < 0;
                                         });
        rows.insert(at, std::move(row));
    }
    api.FreeEnv(env);
    return rows;
}

int RunPicker() {
    platform::WindowServices* services = platform::Services();
    if (services == nullptr) return 0;
    std::vector<std::string> display;
    // description holds a pointer into display, which is filled below before the window opens.
    const platform::WindowDescription description = PickerDescription(display);

    // The wait cursor covers the time the driver manager takes to enumerate its sources.
    services->SetCursor(platform::Cursor::Wait);
    const std::vector<PickerRow> rows = ListDataSources();
    services->SetCursor(platform::Cursor::Arrow);
    for (const PickerRow& row : rows) display.push_back(row.display);

    const platform::WindowId window = services->Open(description);
    // Preselecting the first row lets OK choose it without touching the list.
    services->Select(window, pickctl::List, 1);
    // A double-click on a row chooses it; Enter and Esc answer like the
    // buttons wherever the focus is.
    services->SetAlertKeys(window, pickctl::List, {platform::key::LeftDoubleClick});
    services->SetAlertKeys(window, 0, {platform::key::Enter, platform::key::Esc});
    int result = 0;
    bool leave = false;
    while (!leave) {
        const std::optional<platform::Event> e = services->NextEvent(window);
        // An empty event ends the loop with result 0, as Cancel does.
        if (!e) break;
        bool handled = true;
        // Keys and the double-click are turned into posted Accepted events on OK or Cancel, so
        // every way out passes through the two button branches below.
        if (e->number == platform::event::AlertKey) {
            if (e->key == platform::key::Enter)
                services->Post(window, {platform::event::Accepted, pickctl::Ok, 0});
            else if (e->key == platform::key::Esc)
                services->Post(window, {platform::event::Accepted, pickctl::Cancel, 0});
            else if (e->key == platform::key::LeftDoubleClick && e->control == pickctl::List)
                services->Post(window, {platform::event::Accepted, pickctl::Ok, 0});
        } else if (e->number == platform::event::Accepted && e->control == pickctl::Cancel) {
            result = 0;
            leave = true;
        } else if (e->number == platform::event::Accepted && e->control == pickctl::Ok) {
            // choice is 1-based: choice 3 maps to rows[2], the row whose display string is third
            // in the list.
            const int choice = services->Choice(window, pickctl::List);
            // OK on an empty list: the row buffer holds no row, the name is blank.
            const std::string name = choice >= 1 && choice <= static_cast<int>(rows.size())
                                         ? rows[static_cast<std::size_t>(choice - 1)].name
                                         : std::string();
            Globals().dataSource.Assign(name);
            result = 1;
            leave = true;
        } else {
            handled = false;
        }
        // Finish learns whether the loop left the event unhandled; it is not called for the event
        // that closes the window.
        if (!leave) services->Finish(window, *e, !handled);
    }
    services->Close(window);
    return result;
}

}  // namespace dbprobe::app
