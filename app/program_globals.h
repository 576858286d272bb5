#pragma once
// The program's process-wide objects besides the error manager: the
// translator of window texts and the settings store on "dbprobe.INI".

#include "framework/settings_store.h"
#include "framework/translator.h"

namespace dbprobe::app {

framework::Translator& GlobalTranslator();
framework::SettingsStore& GlobalSettings();

// The number of rows the test writes and deletes: 1000 in the window;
// dbprobe-cli may set another before the run.
inline constexpr int kDefaultTestRows = 1000;
int TestRows();
void SetTestRows(int rows);

}  // namespace dbprobe::app
