/*
 * Checks the helpers that turn an owner text into an ODBC connect string, split it for SQLConnect,
 * parse it as a driver would, and hide its passwords. BuildConnectString takes the comma form
 * (name, user, password, then raw extra attributes) and passes an owner unchanged when it already
 * reads as attributes. Parts quoted whole lose their quotes, and values holding ';', braces or
 * edge blanks are braced with '}' doubled. The masking cases cover each password form, and a
 * randomised test plants a marked password to check that none of the masking functions lets it
 * through.
 */
#include "odbc/session/connect_string.h"

#include <gtest/gtest.h>

#include <random>

namespace dbprobe::odbc {
namespace {

// An empty user is left out ("MYDSN,,secret" gives "DSN=MYDSN;PWD=secret"), but an empty name
// still yields a leading ';' (",sa,secret" gives ";UID=sa;PWD=secret"); from the fourth part on,
// the text is appended raw, commas included.
TEST(ConnectString, FromOwner) {
    struct Case {
        const char* owner;
        const char* expected;
    };
    const Case cases[] = {
        {"MYDSN", "DSN=MYDSN"},
        {"MYDSN,sa", "DSN=MYDSN;UID=sa"},
        {"MYDSN,sa,secret", "DSN=MYDSN;UID=sa;PWD=secret"},
        {"MYDSN,,secret", "DSN=MYDSN;PWD=secret"},
        {"MYDSN,sa,secret,DATABASE=x;APP=y", "DSN=MYDSN;UID=sa;PWD=secret;DATABASE=x;APP=y"},
        {"MYDSN,sa,secret,a,b", "DSN=MYDSN;UID=sa;PWD=secret;a,b"},
        {"DSN=Other;UID=me", "DSN=Other;UID=me"},
        {"dsn=lower,x", "dsn=lower,x"},
        {"Driver={SQLite3};Database=/tmp/a.db", "Driver={SQLite3};Database=/tmp/a.db"},
        {"\"My,DSN\",sa", "DSN=My,DSN;UID=sa"},
        {",sa,secret", ";UID=sa;PWD=secret"},
        // Values that would end early or add attributes are braced, '}' doubled.
        {"MYDSN,someone;Port=59997,pw", "DSN=MYDSN;UID={someone;Port=59997};PWD=pw"},
        {"MYDSN,u,p;{}\"x", "DSN=MYDSN;UID=u;PWD={p;{}}\"x}"},
        {"MYDSN,u,\" pw \"", "DSN=MYDSN;UID=u;PWD={ pw }"},
        {"MY DSN ,u", "DSN={MY DSN };UID=u"},
        {"MYDSN,u,a=b", "DSN=MYDSN;UID=u;PWD=a=b"},
        // Quotes go only where they enclose a whole part.
        {"MYDSN,o\"brien,p\"w", "DSN=MYDSN;UID=o\"brien;PWD=p\"w"},
        {"\"A\"B,u", "DSN=\"A\"B;UID=u"},
        {"MYDSN,\"u\",\"p,w\"", "DSN=MYDSN;UID=u;PWD=p,w"},
        {"", ""},
    };
    // Streaming the owner after the check labels the failing row.
    for (const Case& c : cases) EXPECT_EQ(BuildConnectString(c.owner), c.expected) << c.owner;
}

// Unlike BuildConnectString, which treats a fourth part as extra attributes, SplitForConnect gives
// the password everything after the second comma: "MYDSN,sa,pa,ss" yields "pa,ss". Quotes are
// stripped only when they enclose a whole part, so "p\"q\"" keeps its quotes.
TEST(ConnectString, CredentialsForSqlConnectTakeTheRestAsPassword) {
    struct Case {
        const char* owner;
        ConnectCredentials expected;
    };
    const Case cases[] = {
        {"MYDSN", {"MYDSN", "", ""}},
        {"MYDSN,sa,pa,ss", {"MYDSN", "sa", "pa,ss"}},
        {"\"A,B\",\"u,1\",p", {"A,B", "u,1", "p"}},
        {"A,u,\"p;{}\"", {"A", "u", "p;{}"}},
        {"A,u,p\"q\"", {"A", "u", "p\"q\""}},
    };
    for (const Case& c : cases) {
        const ConnectCredentials got = SplitForConnect(c.owner);
        EXPECT_EQ(got.name, c.expected.name) << c.owner;
        EXPECT_EQ(got.user, c.expected.user) << c.owner;
        EXPECT_EQ(got.password, c.expected.password) << c.owner;
    }
}

// The attributes as a driver reads them: what the built string must yield.
TEST(ConnectString, AttributesAsTheDriverReadsThem) {
    using List = std::vector<std::pair<std::string, std::string>>;
    // Names and the blanks around '=' are trimmed, so " Pwd = {b;c}}d}" yields "Pwd" with "b;c}d":
    // the braces shelter the ';' and "}}" reads as one '}'. "novalue", which has no '=', is
    // dropped, and "APP=" keeps an empty value.
    EXPECT_EQ(ConnectAttributes("DSN=a; Pwd = {b;c}}d};novalue;APP="),
              (List{{"DSN", "a"}, {"Pwd", "b;c}d"}, {"APP", ""}}));
    // The round trip shows that the bracing BuildConnectString adds is undone by the driver's
    // reading: the ';' in the user and the braces in the password come back intact.
    EXPECT_EQ(ConnectAttributes(BuildConnectString("x,u;Port=1,{p}")),
              (List{{"DSN", "x"}, {"UID", "u;Port=1"}, {"PWD", "{p}"}}));
}

// Every password form the user may type, masked wherever the text is shown.
TEST(Masking, EveryPasswordFormIsHidden) {
    struct Case {
        const char* in;
        const char* out;
    };
    // PWD and PASSWORD match in any case, but only as whole names (OLDPWD and PWDX stay). Blanks
    // before '=' are kept, while the blank after it is masked away with the value. A braced value
    // is masked up to its real closing brace, with "}}" counting as text; an unclosed one is
    // masked to the end. An empty value and every repeat are masked too.
    const Case cases[] = {
        {"DSN=A;UID=sa;PWD=secret;APP=x", "DSN=A;UID=sa;PWD=********;APP=x"},
        {"DSN=A;PWD=secret", "DSN=A;PWD=********"},
        {"DSN=A;UID=sa", "DSN=A;UID=sa"},
        {"DSN=A;pwd=secret", "DSN=A;pwd=********"},
        {"DSN=A;Pwd=secret;", "DSN=A;Pwd=********;"},
        {"DSN=A;PASSWORD=secret;UID=u", "DSN=A;PASSWORD=********;UID=u"},
        {"DSN=A;password=secret", "DSN=A;password=********"},
        {"DSN=A;  PWD = secret", "DSN=A;  PWD =********"},
        {"DSN=A;PWD={a;b}c};UID=u", "DSN=A;PWD=********;UID=u"},
        {"DSN=A;PWD={a}};PWD=b};UID=u", "DSN=A;PWD=********;UID=u"},
        {"DSN=A;PWD={unclosed;UID=u", "DSN=A;PWD=********"},
        {"PWD=;DSN=A", "PWD=********;DSN=A"},
        {"OLDPWD=x;PWD=secret", "OLDPWD=x;PWD=********"},
        {"PWDX=x;MYPASSWORD=y", "PWDX=x;MYPASSWORD=y"},
        {"DSN=A;PWD=one;UID=u;PWD=two", "DSN=A;PWD=********;UID=u;PWD=********"},
        {"APP={x;PWD=y};UID=u", "APP={x;PWD=y};UID=u"},       // a braced value, not an attribute
        {"APP={x;PWD=y;UID=u", "APP={x;PWD=********;UID=u"},  // unclosed: seen anyway
    };
    for (const Case& c : cases) EXPECT_EQ(MaskConnectString(c.in), c.out) << c.in;
}

// In the comma form only the third part is masked, whether quoted or holding '=' or ';', and any
// extra attributes are masked like a connect string. An empty third part stays empty, and
// attribute-form owners are masked as connect strings.
TEST(Masking, TheOwnerShownMasked) {
    struct Case {
        const char* owner;
        const char* shown;
    };
    const Case cases[] = {
        {"mydsn", "mydsn"},
        {"mydsn,sa", "mydsn,sa"},
        {"mydsn,sa,secret", "mydsn,sa,********"},
        {"mydsn,sa,se=cret", "mydsn,sa,********"},
        {"mydsn,sa,se;PWD=cret", "mydsn,sa,********"},
        {"mydsn,sa,\"se,cret\"", "mydsn,sa,********"},
        {"mydsn,sa,secret,APP=x;PWD=two", "mydsn,sa,********,APP=x;PWD=********"},
        {"mydsn,sa,", "mydsn,sa,"},
        {"DSN=x;UID=sa;PWD=secret;APP=y", "DSN=x;UID=sa;PWD=********;APP=y"},
        {"dsn=x;pwd=secret", "dsn=x;pwd=********"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskOwner(c.owner), c.shown) << c.owner;
}

// MaskSecretsIn finds the owner's password values and hides them anywhere in the text: the braced
// "{a}}b}" and its plain reading "a}b" are both replaced. An empty owner leaves the text as it is.
TEST(Masking, FreeTextLosesEveryPasswordOfTheOwner) {
    EXPECT_EQ(MaskSecretsIn("login of mydsn,sa,s3cr3t failed: bad s3cr3t", "mydsn,sa,s3cr3t"),
              "login of mydsn,sa,******** failed: bad ********");
    EXPECT_EQ(MaskSecretsIn("sent PWD={a}}b} and a}b", "DSN=x;PWD={a}}b}"),
              "sent PWD=******** and ********");
    EXPECT_EQ(MaskSecretsIn("nothing to hide", ""), "nothing to hide");
}

// A password planted in any of the forms never survives masking, whatever
// characters it and its neighbours hold.
TEST(Masking, APlantedPasswordNeverSurvives) {
    // A fixed seed makes each run draw the same 5000 owners, so a failure can be repeated.
    std::mt19937 random(19);
    // The alphabet holds the blank, ';', '=', braces, quotes and commas that drive quoting and
    // bracing, but neither 'Q' nor 'K'.
    const std::string alphabet = "abcXYZ019 ;={}\",'";
    auto text = [&](std::size_t min, std::size_t max) {
        std::string t;
        // Length is drawn from min to max inclusive: text(0, 8) gives 0 to 8 characters, since
        // random() % 9 spans 0..8.
        const std::size_t n = min + random() % (max - min + 1);
        for (std::size_t i = 0; i < n; ++i) t += alphabet[random() % alphabet.size()];
        return t;
    };
    const char* names[] = {"PWD", "pwd", "Pwd", " PWD", "PASSWORD", "password", "PassWord"};
    // round % 3 picks the form: 0 is a connect string, 1 is the comma form unquoted, and 2 is the
    // comma form with the password quoted whole.
    for (int round = 0; round < 5000; ++round) {
        // A marker that cannot come from the neighbours' alphabet.
        std::string secret = "Q" + text(0, 8) + "K";
        std::string owner;
        if (round % 3 == 0) {
            // A connect string, the password braced where it must be.
            owner = "DSN=" + ConnectValue(text(1, 6)) + ";" + names[random() % 7] + "=" +
                    ConnectValue(secret) + ";APP=" + ConnectValue(text(0, 6));
        } else {
            // The comma form: a password without quotes, without commas unless quoted whole.
            std::erase(secret, '"');
            // An unquoted password with a comma would spill into a fourth part, so commas are
            // removed only in the unquoted form.
            if (round % 3 == 1) std::erase(secret, ',');
            std::string user = text(0, 5);
            // A comma in the user would shift the password out of the third part.
            std::erase(user, ',');
            owner = "dsn," + user + "," + (round % 3 == 1 ? secret : "\"" + secret + "\"");
        }
        const std::string shown = MaskOwner(owner);
        EXPECT_EQ(shown.find(secret), std::string::npos) << owner << " -> " << shown;
        // Only the secret can hold 'Q', so any 'Q' left in the masked, built string means its
        // first character survived.
        EXPECT_EQ(MaskConnectString(BuildConnectString(owner)).find('Q'), std::string::npos)
            << owner;
        // The secret also appears outside the owner, so MaskSecretsIn must find it by value and
        // not only by position.
        const std::string message = "failed for " + owner + " with " + secret;
        EXPECT_EQ(MaskSecretsIn(message, owner).find(secret), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace dbprobe::odbc
