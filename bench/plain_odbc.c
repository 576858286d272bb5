/* The floor for the side-by-side benchmark: the statements one run of dbprobe-cli sends, with
 * the same ODBC calls per row, written straight against the driver manager. Whatever dbprobe-cli
 * costs beyond this program is the cost of its own layers.
 *
 * The statement texts come from the command line (scripts/bench takes them from a traced
 * one-row run of dbprobe-cli on the same data source), so nothing here knows a backend. */

#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* At most eight --exec statements are accepted; a ninth falls through to Usage. kNazevBuffer holds
   255 characters of NAZEV plus a terminating zero. */
enum { kMaxCreates = 8, kNazevBuffer = 256 };

/* windows-1250, as the record holds it; sent without its trailing blanks. */
static const char kRowText[] =
    "A\xc4\xc1"
    "a\xe1\xe2\xe4"
    "BbC\xc8"
    "c\xe8"
    "DdE\xc9\xcc"
    "e\xe9\xec\xeb"
    "FfGgHhI\xcdi\xedJjKkLlMmN\xd2n\xf2O\xd3\xd6o\xf3\xf6PpQqR\xd8r\xf8S\x8as\x9aT\x8dt\x9dU\xda"
    "\xd9\xdcu\xf9\xfa\xfb\xfcVvWwXxY\xddy\xfdZ\x8ez\x9e";
/* Repeated six times to make the POZNAMKA text that is sent at execution. */
static const char kSentence[] = "Toto jsou testovac\xed data programu KORVELANDIX.";

/* Statement texts and parameter SQL types from the command line; each text pointer points into
   argv. */
struct Statements {
    const char* creates[kMaxCreates];
    int createCount;
    const char* numbering;
    const char* insert;
    const char* read;
    const char* remove;
    const char* drop;
    SQLSMALLINT nazevType; /* the SQL types dbprobe gives the text parameters */
    SQLSMALLINT poznamkaType;
};

/* One environment and one connection serve the whole run. Report passes both to SQLError, so
   connection and environment diagnostics are printed too. */
static SQLHENV env = SQL_NULL_HENV;
static SQLHDBC dbc = SQL_NULL_HDBC;

/* Asks SQLError again and again, each call giving the next diagnostic record, and prints each
   SQLSTATE and message until a call stops succeeding. */
static void Report(const char* what, SQLHSTMT stmt) {
    SQLCHAR state[6] = "";
    SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    fprintf(stderr, "plain_odbc: %s failed\n", what);
    while (
        SQL_SUCCEEDED(SQLError(env, dbc, stmt, state, &native, message, sizeof message, &length))) {
        fprintf(stderr, "  [%s] %s\n", (const char*)state, (const char*)message);
    }
}

/* Every call goes through here: a failure ends the run with its SQLSTATE and message. */
static void Check(SQLRETURN rc, const char* what, SQLHSTMT stmt) {
    if (SQL_SUCCEEDED(rc)) return;
    Report(what, stmt);
    exit(1);
}

static SQLHSTMT NewStatement(void) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    Check(SQLAllocStmt(dbc, &stmt), "SQLAllocStmt", SQL_NULL_HSTMT);
    return stmt;
}

static void FreeStatement(SQLHSTMT stmt) {
    Check(SQLFreeStmt(stmt, SQL_DROP), "SQLFreeStmt", stmt);
}

static void Connect(const char* dsn) {
    char in[512];
    SQLCHAR out[256];
    SQLSMALLINT outLength = 0;
    /* snprintf returns the length it would have written, so a result of 512 or more means the
       connection string was cut short. */
    if (snprintf(in, sizeof in, "DSN=%s", dsn) >= (int)sizeof in) {
        fprintf(stderr, "plain_odbc: data source name too long\n");
        exit(2);
    }
    Check(SQLAllocEnv(&env), "SQLAllocEnv", SQL_NULL_HSTMT);
    Check(SQLAllocConnect(env, &dbc), "SQLAllocConnect", SQL_NULL_HSTMT);
    /* The login timeout must be set before connecting and the query timeout after; both use the
       ODBC 2 option call. */
    Check(SQLSetConnectOption(dbc, SQL_LOGIN_TIMEOUT, 30), "SQLSetConnectOption", SQL_NULL_HSTMT);
    /* With NOPROMPT a missing login fails through Check instead of opening a dialog. The completed
       connection string written to out is not used. */
    Check(SQLDriverConnect(dbc, NULL, (SQLCHAR*)in, SQL_NTS, out, sizeof out, &outLength,
                           SQL_DRIVER_NOPROMPT),
          "SQLDriverConnect", SQL_NULL_HSTMT);
    Check(SQLSetConnectOption(dbc, SQL_QUERY_TIMEOUT, 60), "SQLSetConnectOption", SQL_NULL_HSTMT);
}

/* The creates run on one statement. A table left by an aborted run makes the first one fail:
 * then it is dropped and the create tried once more. */
static void Create(const struct Statements* s) {
    SQLHSTMT stmt = NewStatement();
    for (int i = 0; i < s->createCount; ++i) {
        /* Closes any cursor the previous create left, so the same handle can run the next
           statement. */
        Check(SQLFreeStmt(stmt, SQL_CLOSE), "SQLFreeStmt", stmt);
        SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)s->creates[i], SQL_NTS);
        /* Only the first create gets one drop and retry. The drop's own result is ignored, and
           only the retry's result reaches Check. */
        if (!SQL_SUCCEEDED(rc) && i == 0) {
            SQLFreeStmt(stmt, SQL_CLOSE);
            SQLExecDirect(stmt, (SQLCHAR*)s->drop, SQL_NTS);
            SQLFreeStmt(stmt, SQL_CLOSE);
            rc = SQLExecDirect(stmt, (SQLCHAR*)s->creates[i], SQL_NTS);
        }
        Check(rc, s->creates[i], stmt);
    }
    FreeStatement(stmt);
}

static SQLHSTMT Prepared(const char* sql) {
    SQLHSTMT stmt = NewStatement();
    Check(SQLFreeStmt(stmt, SQL_RESET_PARAMS), "SQLFreeStmt", stmt);
    Check(SQLPrepare(stmt, (SQLCHAR*)sql, SQL_NTS), sql, stmt);
    return stmt;
}

/* Target of bound columns 1 and 2. Each fetch overwrites it, and the driver writes the indicator
   or length into the two length fields. */
struct Row {
    SQLINTEGER cislo;
    SQLLEN cisloLength;
    SQLCHAR nazev[kNazevBuffer];
    SQLLEN nazevLength;
};

static void BindRow(SQLHSTMT stmt, struct Row* row) {
    Check(SQLBindCol(stmt, 1, SQL_C_SLONG, &row->cislo, sizeof row->cislo, &row->cisloLength),
          "SQLBindCol", stmt);
    Check(SQLBindCol(stmt, 2, SQL_C_CHAR, row->nazev, sizeof row->nazev, &row->nazevLength),
          "SQLBindCol", stmt);
}

/* SQL_SUCCESS: a row is in ROW; SQL_NO_DATA: none is left. */
static SQLRETURN Fetch(SQLHSTMT stmt) {
    /* SQL_NO_DATA goes back to the caller unchecked; any other failure ends the run. */
    SQLRETURN rc = SQLFetch(stmt);
    if (rc != SQL_NO_DATA) Check(rc, "SQLFetch", stmt);
    return rc;
}

/* The statements the loops keep prepared from their first use to the end, as dbprobe keeps its
 * cursors. */
struct Cursors {
    /* Each handle stays null until its first use, so Close frees only those that were prepared. */
    SQLHSTMT numbering, insert, read, remove;
    struct Row row;
};

static long Insert(const struct Statements* s, struct Cursors* c, long rows) {
    /* sizeof kSentence counts a zero for each copy, so six copies joined with one final zero
       always fit. */
    char text[6 * sizeof kSentence];
    text[0] = '\0';
    for (int i = 0; i < 6; ++i) strcat(text, kSentence);
    /* The text and its terminating zero, as dbprobe puts it. */
    const SQLLEN textLength = (SQLLEN)strlen(text) + 1;

    c->numbering = Prepared(s->numbering);
    /* A rowset size of one makes each fetch bring a single row into the bound Row. */
    Check(SQLSetStmtOption(c->numbering, SQL_ROWSET_SIZE, 1), "SQLSetStmtOption", c->numbering);
    BindRow(c->numbering, &c->row);

    SQLINTEGER cislo = 0;
    SQLLEN cisloLength = sizeof cislo;
    SQLCHAR nazev[kNazevBuffer];
    SQLLEN nazevLength = SQL_NTS;
    /* Marks parameter 3 as data at execution with textLength bytes to come, so SQLExecute answers
       SQL_NEED_DATA instead of reading a buffer. */
    SQLLEN textIndicator = SQL_LEN_DATA_AT_EXEC(textLength);
    /* Only its address matters: SQLParamData hands it back to name parameter 3, and the byte
       itself is never read. */
    static char token;
    long written = 0;
    for (long i = 1; i <= rows; ++i) {
        /* The numbering cursor from the previous row must be closed before it executes again; on
           the first row nothing is open yet. */
        if (i > 1) Check(SQLFreeStmt(c->numbering, SQL_CLOSE), "SQLFreeStmt", c->numbering);
        Check(SQLExecute(c->numbering), s->numbering, c->numbering);
        /* Takes the first returned row's CISLO plus one, or 1 when the query returns nothing. A
           fetched 41 gives 42. */
        cislo = Fetch(c->numbering) == SQL_NO_DATA ? 1 : c->row.cislo + 1;

        if (c->insert == SQL_NULL_HSTMT) c->insert = Prepared(s->insert);
        SQLHSTMT insert = c->insert;
        /* Copies the text with its zero. SQL_NTS in nazevLength makes the driver read up to that
           zero. */
        memcpy(nazev, kRowText, sizeof kRowText);
        /* All three parameters are bound again on every row, so each row makes the same calls as
           the program being compared. */
        Check(SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &cislo,
                               sizeof cislo, &cisloLength),
              "SQLBindParameter", insert);
        Check(SQLBindParameter(insert, 2, SQL_PARAM_INPUT, SQL_C_CHAR, s->nazevType, 255, 0, nazev,
                               sizeof nazev, &nazevLength),
              "SQLBindParameter", insert);
        Check(SQLBindParameter(insert, 3, SQL_PARAM_INPUT, SQL_C_CHAR, s->poznamkaType, 0, 0,
                               &token, 0, &textIndicator),
              "SQLBindParameter", insert);
        SQLRETURN rc = SQLExecute(insert);
        /* A failure ends in Check. A success means the driver never asked for the
           data-at-execution text, which is also fatal. */
        if (rc != SQL_NEED_DATA) {
            Check(rc, s->insert, insert);
            fprintf(stderr, "plain_odbc: the INSERT asked for no data\n");
            exit(1);
        }
        SQLPOINTER asked = NULL;
        rc = SQLParamData(insert, &asked);
        /* The driver must ask for exactly the token's parameter. A failed call reports through
           Check, and any other answer ends the run here. */
        if (rc != SQL_NEED_DATA || asked != &token) {
            Check(rc, "SQLParamData", insert);
            fprintf(stderr, "plain_odbc: SQLParamData asked for another parameter\n");
            exit(1);
        }
        /* Sends the whole text in one piece; the following SQLParamData then executes the INSERT. */
        Check(SQLPutData(insert, text, textLength), "SQLPutData", insert);
        Check(SQLParamData(insert, &asked), "SQLParamData", insert);
        ++written;
    }
    return written;
}

static long Delete(const struct Statements* s, struct Cursors* c) {
    /* Reads back every row and deletes each one by its CISLO on a separate handle while the read
       cursor stays open. */
    c->read = Prepared(s->read);
    Check(SQLSetStmtOption(c->read, SQL_ROWSET_SIZE, 1), "SQLSetStmtOption", c->read);
    /* The numbering cursor still holds the last row's result, so it is closed before the read
       executes. */
    Check(SQLFreeStmt(c->numbering, SQL_CLOSE), "SQLFreeStmt", c->numbering);
    BindRow(c->read, &c->row);
    Check(SQLExecute(c->read), s->read, c->read);

    SQLINTEGER cislo = 0;
    SQLLEN cisloLength = sizeof cislo;
    long deleted = 0;
    while (Fetch(c->read) != SQL_NO_DATA) {
        /* Prepared only when a first row is fetched. An empty table leaves the delete handle null
           and the count at 0. */
        if (c->remove == SQL_NULL_HSTMT) c->remove = Prepared(s->remove);
        /* Copies the key out of the bound Row, because the next fetch overwrites it. */
        cislo = c->row.cislo;
        Check(SQLBindParameter(c->remove, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0,
                               &cislo, sizeof cislo, &cisloLength),
              "SQLBindParameter", c->remove);
        Check(SQLExecute(c->remove), s->remove, c->remove);
        ++deleted;
    }
    return deleted;
}

static void Close(struct Cursors* c) {
    /* Handles that were never prepared are still null from the memset in main and are skipped. */
    SQLHSTMT all[] = {c->numbering, c->read, c->insert, c->remove};
    for (size_t i = 0; i < sizeof all / sizeof all[0]; ++i)
        if (all[i] != SQL_NULL_HSTMT) FreeStatement(all[i]);
}

static void Drop(const struct Statements* s) {
    SQLHSTMT stmt = NewStatement();
    Check(SQLFreeStmt(stmt, SQL_CLOSE), "SQLFreeStmt", stmt);
    /* Unlike the drop inside Create, a failed drop here ends the run with exit 1. */
    Check(SQLExecDirect(stmt, (SQLCHAR*)s->drop, SQL_NTS), s->drop, stmt);
    FreeStatement(stmt);
}

/* An SQL type by the name the dbprobe trace gives it; 0 for a name not known here. */
static SQLSMALLINT SqlType(const char* name) {
    static const struct {
        const char* name;
        SQLSMALLINT type;
    } kTypes[] = {
        {"CHAR", SQL_CHAR},     {"VARCHAR", SQL_VARCHAR},     {"LONGVARCHAR", SQL_LONGVARCHAR},
        {"WCHAR", SQL_WCHAR},   {"WVARCHAR", SQL_WVARCHAR},   {"WLONGVARCHAR", SQL_WLONGVARCHAR},
        {"BINARY", SQL_BINARY}, {"VARBINARY", SQL_VARBINARY}, {"LONGVARBINARY", SQL_LONGVARBINARY}};
    for (size_t i = 0; i < sizeof kTypes / sizeof kTypes[0]; ++i)
        if (strcmp(name, kTypes[i].name) == 0) return kTypes[i].type;
    return 0;
}

static void Usage(void) {
    fprintf(
        stderr,
        "usage: plain_odbc DSN ROWS --exec SQL [--exec SQL]... --numbering SQL --insert SQL "
        "--read SQL --delete SQL --drop SQL [--nazev-type CHAR] [--poznamka-type LONGVARCHAR]\n");
    exit(2);
}

int main(int argc, char** argv) {
    if (argc < 3) Usage();
    const char* dsn = argv[1];
    char* end = NULL;
    const long rows = strtol(argv[2], &end, 10);
    /* Rejects an empty count, trailing characters and anything outside 1 to 100000000. For
       example, "12x" leaves end at 'x' and fails. */
    if (*argv[2] == '\0' || *end != '\0' || rows < 1 || rows > 100000000) Usage();

    struct Statements s;
    memset(&s, 0, sizeof s);
    s.nazevType = SQL_CHAR;
    s.poznamkaType = SQL_LONGVARCHAR;
    /* Options come in name and value pairs. A name without a value, an unknown name, a ninth
       --exec or an unknown type name all end in Usage. */
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) Usage();
        const char* name = argv[i];
        const char* sql = argv[i + 1];
        if (strcmp(name, "--exec") == 0 && s.createCount < kMaxCreates) {
            s.creates[s.createCount++] = sql;
        } else if (strcmp(name, "--numbering") == 0) {
            s.numbering = sql;
        } else if (strcmp(name, "--insert") == 0) {
            s.insert = sql;
        } else if (strcmp(name, "--read") == 0) {
            s.read = sql;
        } else if (strcmp(name, "--delete") == 0) {
            s.remove = sql;
        } else if (strcmp(name, "--drop") == 0) {
            s.drop = sql;
        } else if (strcmp(name, "--nazev-type") == 0 && SqlType(sql)) {
            s.nazevType = SqlType(sql);
        } else if (strcmp(name, "--poznamka-type") == 0 && SqlType(sql)) {
            s.poznamkaType = SqlType(sql);
        } else {
            Usage();
        }
    }
    /* One create and each of the five other statements are required; the two types keep CHAR and
       LONGVARCHAR unless they are given. */
    if (s.createCount == 0 || !s.numbering || !s.insert || !s.read || !s.remove || !s.drop) Usage();

    /* Order matters: the delete reads back what the insert wrote, and the statements are freed
       before the drop and the disconnect. */
    Connect(dsn);
    Create(&s);
    struct Cursors cursors;
    memset(&cursors, 0, sizeof cursors);
    const long written = Insert(&s, &cursors, rows);
    const long deleted = Delete(&s, &cursors);
    Close(&cursors);
    Drop(&s);
    Check(SQLDisconnect(dbc), "SQLDisconnect", SQL_NULL_HSTMT);
    Check(SQLFreeConnect(dbc), "SQLFreeConnect", SQL_NULL_HSTMT);
    Check(SQLFreeEnv(env), "SQLFreeEnv", SQL_NULL_HSTMT);
    printf("rows %ld written %ld deleted %ld\n", rows, written, deleted);
    /* Exits 0 only when every requested row was both written and deleted. */
    return written == rows && deleted == rows ? 0 : 1;
}
