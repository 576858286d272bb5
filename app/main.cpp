// dbprobe: the desktop program. No command-line arguments are read.

#include <memory>

#include "app/report/kept_reports.h"
#include "app/startup.h"
#include "framework/platform/qt/qt_window_services.h"

int main() {
    using namespace dbprobe;
    platform::InstallServices(std::make_unique<platform::QtWindowServices>());
    // Each run leaves its JSON and HTML report for the support desk.
    app::RunKeeper keeper;
    app::SetRunObserver(&keeper);
    const int code = app::RunProgram();
    app::SetRunObserver(nullptr);
    platform::RemoveServices();
    return code;
}
