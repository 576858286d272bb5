/*
 * Checks how the configuration directory is chosen from the environment and which profile names
 * are placed in it. ConfigDirectory takes DBPROBE_CONFIG_DIR, then XDG_CONFIG_HOME with "dbprobe"
 * appended, then HOME with ".config/dbprobe", and an empty variable counts as unset. ProfilePath
 * joins only names without a slash to that directory. ScopedEnv objects set each variable for one
 * case and restore it when the case ends.
 */
#include "platform/config_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace dbprobe::platform {
namespace {

// Sets or clears an environment variable for the test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv, because the pointer getenv returns need not stay
        // valid once the environment changes.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the caller's pointer is kept, so the name must outlive the object; the string literals
    // used here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ConfigDirectory, PrefersOwnVariableThenXdgThenHome) {
    struct Case {
        const char* own;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/etc/probe", "/x", "/h", "/etc/probe"},
        {nullptr, "/x", "/h", "/x/dbprobe"},
        {"", "/x", "/h", "/x/dbprobe"},
        {nullptr, nullptr, "/h", "/h/.config/dbprobe"},
        {nullptr, "", "/h", "/h/.config/dbprobe"},
    };
    for (const Case& c : cases) {
        ScopedEnv own("DBPROBE_CONFIG_DIR", c.own);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        // For example {"", "/x", "/h"}: the empty own variable is passed over, so the result is
        // "/x/dbprobe", not "".
        EXPECT_EQ(ConfigDirectory(), c.expected);
    }
}

TEST(ConfigDirectory, OnlyBareNamesGoThere) {
    ScopedEnv own("DBPROBE_CONFIG_DIR", "/cfg");
    EXPECT_EQ(ProfilePath("dbprobe.INI"), "/cfg/dbprobe.INI");
    EXPECT_EQ(ProfilePath("WIN.INI"), "/cfg/WIN.INI");
    // Any name holding a slash, absolute or relative, is returned unchanged.
    EXPECT_EQ(ProfilePath("/tmp/other.ini"), "/tmp/other.ini");
    EXPECT_EQ(ProfilePath("sub/x.ini"), "sub/x.ini");
}

}  // namespace
}  // namespace dbprobe::platform
