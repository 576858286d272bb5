// The "name,user,password" form reaches the server with exactly the user and
// password typed, whatever characters they hold: a ';' cannot add an
// attribute, braces and quotes arrive as they are.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "odbc/session/environment.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/session.h"
#include "tests/support/attached_table.h"
#include "tests/support/test_dsns.h"

namespace dbprobe::odbc {
namespace {

using testing::AttachedTable;

// A password that a naive connect string would break apart.
constexpr const char* kPassword = "pa;ss{w}o\"rd}";

struct Server {
    const char* dsn;
    // The PostgreSQL driver takes a braced password but not a braced user
    // name: there a user with ';' or braces cannot connect (nor add an
    // attribute), so its user holds a quote only.
    const char* user;
    // The administrator's client over the server's private socket, as a
    // shell command taking SQL on standard input.
    std::string (*admin)(const std::string& env);
    const char* createUser;  // SQL
    const char* dropUser;
};

std::ostream& operator<<(std::ostream& out, const Server& s) { return out << s.dsn; }

std::string PgAdmin(const std::string& env) {
    const char* port = std::getenv("DBPROBE_PG_PORT");
    return "psql -X -q -v ON_ERROR_STOP=1 -h '" + env + "/pg/run' -p " +
           (port != nullptr ? port : "55432") + " -U postgres -d postgres";
}

std::string MariaAdmin(const std::string& env) {
    return "mariadb --no-defaults -S '" + env + "/maria/run/mariadb.sock' -u root";
}

// The names as SQL identifiers and literals of each server.
const Server kServers[] = {
    {"dbprobe-pg", "od\"user", PgAdmin,
     "DROP ROLE IF EXISTS \"od\"\"user\"; CREATE ROLE \"od\"\"user\" LOGIN PASSWORD "
     "'pa;ss{w}o\"rd}';",
     "DROP ROLE IF EXISTS \"od\"\"user\";"},
    {"dbprobe-maria", "od;d{u}\"ser", MariaAdmin,
     "DROP USER IF EXISTS 'od;d{u}\"ser'@'127.0.0.1'; CREATE USER 'od;d{u}\"ser'@'127.0.0.1' "
     "IDENTIFIED BY 'pa;ss{w}o\"rd}'; GRANT ALL PRIVILEGES ON dbprobe.* TO "
     "'od;d{u}\"ser'@'127.0.0.1';",
     "DROP USER IF EXISTS 'od;d{u}\"ser'@'127.0.0.1';"},
};

bool Admin(const Server& server, const std::string& sql) {
    const char* env = std::getenv("DBPROBE_TEST_ENV");
    if (env == nullptr) return false;
    FILE* pipe = popen((server.admin(env) + " >/dev/null").c_str(), "w");
    if (pipe == nullptr) return false;
    std::fputs(sql.c_str(), pipe);
    return pclose(pipe) == 0;
}

class ConnectStringRealTest : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override { ClearErrors(); }
    void TearDown() override {
        EndProgram();
        Admin(GetParam(), GetParam().dropUser);
    }
};

TEST_P(ConnectStringRealTest, TheCommaFormConnectsWithExactlyTheTypedCredentials) {
    DBPROBE_REQUIRE_DSN(GetParam().dsn);
    ASSERT_TRUE(Admin(GetParam(), GetParam().createUser)) << "creating the user failed";
    const std::string owner = std::string(GetParam().dsn) + "," + GetParam().user + "," + kPassword;
    {
        AttachedTable file(owner);
        EXPECT_EQ(file.Connect(), 0)
            << CurrentErrors().fileErrorCode << " " << CurrentErrors().fileErrorText;
    }
    ClearErrors();
    // The password is checked: one character more and the server refuses.
    AttachedTable wrong(owner + "x");
    EXPECT_NE(wrong.Connect(), 0);
    ClearErrors();
}

INSTANTIATE_TEST_SUITE_P(Backends, ConnectStringRealTest, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<Server>& info) {
                             return std::string(
                                 info.param.dsn == std::string("dbprobe-pg") ? "pg" : "maria");
                         });

}  // namespace
}  // namespace dbprobe::odbc
