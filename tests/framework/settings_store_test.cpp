// The settings store on its profile file "dbprobe.INI": the bookkeeping
// section read at start and written at a normal end, nothing else touched.

#include "framework/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/scoped_config_dir.h"
#include "tests/support/unprivileged.h"

namespace dbprobe::framework {
namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    // dbprobe.INI inside the test's own scoped configuration directory, so tests do not share a
    // file.
    std::filesystem::path File() const { return config_.Path() / "dbprobe.INI"; }
    std::string Read() const {
        std::ifstream in(File());
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Opening the stream truncates the file, so the text written replaces any earlier contents.
    void Write(const std::string& text) const { std::ofstream(File()) << text; }

    testing::ScopedConfigDir config_{"store"};
};

TEST_F(SettingsStoreTest, AFirstRunCreatesTheBookkeeping) {
    ASSERT_FALSE(std::filesystem::exists(File()));
    SettingsStore store;
    // With no file present the store starts with no recorded sectors.
    store.Initialise("dbprobe.INI", storage::ProfileFile, 0);
    EXPECT_TRUE(store.sectors.empty());
    store.Terminate();
    // A normal end writes the bookkeeping section even when nothing was recorded.
    EXPECT_EQ(Read(), "[__Dont_Touch_Me__]\nSectors=0\n");
}

TEST_F(SettingsStoreTest, RecordedSectionsAreReadAndWrittenBackUnchanged) {
    const std::string before =
        "; kept by hand\n"
        "[Window]\n"
        "X=10\n"
        "\n"
        "[__dont_touch_me__]\n"
        "Sectors=2\n"
        "Sectors_1=Main,Window,Extra\n"
        "Sectors_2=Picker\n"
        "Sectors_3=left from an earlier run\n";
    // The bookkeeping section here is spelled in lower case and is still found, so section names
    // match regardless of case.
    Write(before);
    SettingsStore store;
    store.Initialise("dbprobe.INI", storage::ProfileFile, 0);
    // Only rows up to the stated count are read, so Sectors_3 is ignored here, yet it stays in the
    // file because the whole text comes back unchanged, comment and blank line included.
    ASSERT_EQ(store.sectors.size(), 2u);
    EXPECT_EQ(store.sectors[0], (SettingsStore::Sector{"Main", "Window", "Extra"}));
    // A sector holds three comma-separated fields; fields missing from the row come back empty.
    EXPECT_EQ(store.sectors[1], (SettingsStore::Sector{"Picker", "", ""}));
    store.Terminate();
    EXPECT_EQ(Read(), before);
}

TEST_F(SettingsStoreTest, FetchReadFieldAndDelete) {
    Write("[Colors]\nList=red,green,blue\n");
    SettingsStore store;
    store.Initialise("dbprobe.INI", storage::ProfileFile, 0);
    // Section and key are matched regardless of case; a missing key yields the caller's default.
    EXPECT_EQ(store.Fetch("colors", "LIST", "x"), "red,green,blue");
    EXPECT_EQ(store.Fetch("Colors", "Missing", "x"), "x");
    // Fields are counted from 1, so 2 picks "green", and a field beyond the three present, such as
    // 4, gives an empty string.
    EXPECT_EQ(store.ReadField("Colors", "List", 2), "green");
    EXPECT_EQ(store.ReadField("Colors", "List", 4), "");
    EXPECT_EQ(store.ReadOrFail("Colors", "Missing"), "---Unknown---");
    store.Update("Colors", "Last", "black");
    store.Delete("Colors", "List");
    EXPECT_EQ(store.Fetch("Colors", "Last", ""), "black");
    EXPECT_EQ(store.Fetch("Colors", "List", "gone"), "gone");
}

TEST_F(SettingsStoreTest, KindsWithoutAFileStoreNothing) {
    struct Case {
        std::int32_t kind;
        const char* fetched;
    };
    // The Registry kind returns the default passed to Fetch, while None returns an empty string
    // whatever the default; neither creates the file.
    for (const Case c : {Case{storage::Registry, "fallback"}, Case{storage::None, ""}}) {
        SettingsStore store;
        store.Initialise("dbprobe.INI", c.kind, 0);
        store.Update("S", "E", "v");
        EXPECT_EQ(store.Fetch("S", "E", "fallback"), c.fetched);
        store.Terminate();
        EXPECT_FALSE(std::filesystem::exists(File()));
    }
}

// The count in the file is no promise: a huge one costs nothing, and only the
// rows present are kept and written back.
TEST_F(SettingsStoreTest, TheCountIsBoundedByTheRowsPresent) {
    Write("[__Dont_Touch_Me__]\nSectors=100000000\nSectors_1=A\nSectors_3=C,c\n");
    SettingsStore store;
    const auto started = std::chrono::steady_clock::now();
    store.Initialise("dbprobe.INI", storage::ProfileFile, 0);
    // Reading must not loop up to the count in the file; the loop is bounded by the rows actually
    // present.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    ASSERT_EQ(store.sectors.size(), 3u);
    EXPECT_EQ(store.sectors[1], (SettingsStore::Sector{"", "", ""}));
    EXPECT_EQ(store.sectors[2], (SettingsStore::Sector{"C", "c", ""}));
    store.Terminate();
    // Rows 1 and 3 are present, so three sectors are kept, the gap as an empty sector; on writing,
    // the count becomes 3, existing rows keep their place and the missing Sectors_2 is added at
    // the end of the section.
    EXPECT_EQ(Read(), "[__Dont_Touch_Me__]\nSectors=3\nSectors_1=A\nSectors_3=C,c\nSectors_2=\n");
}

// A dbprobe.INI that cannot be used (unreadable for its user, a FIFO) is left
// whole; the store keeps working in memory.
TEST_F(SettingsStoreTest, AnUnusableFileIsLeftWholeAndTheStoreWorksInMemory) {
    const std::string before = "[Mine]\nKeep=1\n[__Dont_Touch_Me__]\nSectors=0\n";
    Write(before);
    // Mode 0200 leaves the owner write access only, so once directory and file belong to the
    // unprivileged user it cannot read the file.
    ASSERT_EQ(chmod(File().c_str(), 0200), 0);
    ASSERT_TRUE(dbprobe::testing::GiveToUnprivileged(config_.Path()));
    ASSERT_TRUE(dbprobe::testing::GiveToUnprivileged(File()));
    // The check runs as the unprivileged user, and its return codes 1 to 3 tell which step failed;
    // -1 means it could not be run at all.
    const int result = dbprobe::testing::RunUnprivileged([] {
        SettingsStore store;
        store.Initialise("dbprobe.INI", storage::ProfileFile, 0);
        if (!store.InMemory()) return 1;
        store.Update("S", "E", "v");
        if (store.Fetch("s", "e", "") != "v") return 2;
        store.Delete("S", "E");
        if (store.Fetch("S", "E", "gone") != "gone") return 3;
        store.sectors.push_back({"A", "", ""});
        // Even with a sector added, an in-memory store writes nothing when it ends.
        store.Terminate();
        return 0;
    });
    ASSERT_NE(result, -1) << "could not run as an unprivileged user";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Read(), before);

    std::filesystem::remove(File());
    ASSERT_EQ(mkfifo(File().c_str(), 0644), 0);
    SettingsStore store;
    store.Initialise("dbprobe.INI", storage::ProfileFile, 0);
    EXPECT_TRUE(store.InMemory());
    store.Terminate();
    // The FIFO is neither replaced nor removed by Initialise and Terminate.
    EXPECT_TRUE(std::filesystem::is_fifo(File()));
}

}  // namespace
}  // namespace dbprobe::framework
