/*
 * Holds the test row count and the lazily created process-wide translator and settings store.
 */
#include "app/program_globals.h"

namespace dbprobe::app {
namespace {
int g_testRows = kDefaultTestRows;
}

int TestRows() { return g_testRows; }
// Zero or negative counts fall back to the default.
void SetTestRows(int rows) { g_testRows = rows > 0 ? rows : kDefaultTestRows; }

framework::Translator& GlobalTranslator() {
    static framework::Translator translator;
    return translator;
}

framework::SettingsStore& GlobalSettings() {
    static framework::SettingsStore store;
    return store;
}

}  // namespace dbprobe::app
