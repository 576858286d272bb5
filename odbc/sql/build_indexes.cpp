/*
 * Rebuilds SQL indexes for a file's keys by dropping each index and creating it again through the
 * main statement. BuildIndexes handles one named key or every qualifying key. A file that is not
 * open is opened just for the build, and its statements are released afterwards. An open file
 * whose read key is being rebuilt has its key reading reset first.
 */
#include "odbc/sql/build_indexes.h"

#include "odbc/dispatch/operation.h"
#include "odbc/session/diagnostics.h"
#include "odbc/session/session.h"
#include "odbc/session/statement.h"
#include "odbc/session/statement_calls.h"
#include "odbc/sql/create.h"
#include "odbc/sql/open.h"
#include "odbc/sql/read.h"

namespace dbprobe::odbc {
namespace {

constexpr std::int64_t kBuildOpenMode = 18;  // read/write, deny all

// A key qualifies only if it lacks the INDEX attribute and is not dynamic; every other key is
// skipped.
bool Rebuilt(const KeyState& key) { return !(key.attributes & keyattr::INDEX) && !key.dynamic; }

// Any open cursor on the main statement is closed before DROP INDEX runs; if the drop fails, the
// diagnostics' failure code is returned and no create is attempted.
int Rebuild(DriverState& file, const KeyState& key) {
    Statement& main = *file.mainStatement.statement;
    CloseCursor(main);
    if (!SQL_SUCCEEDED(ExecuteDirect(main, "DROP INDEX " + IndexName(key))))
        return file.diagnostics.failure;
    return CreateIndex(file, main, key);
}

int RebuildKeys(OperationContext& ctx) {
    DriverState& file = ctx.state;
    if (int failure = EnsureStatement(file, file.mainStatement); failure != 0) return failure;
    int result = 0;
    if (ctx.operation == op::BUILDkey) {
        if (ctx.key != nullptr) result = Rebuild(file, *ctx.key);
    } else {
        for (const KeyState& key : file.keys) {
            if (!Rebuilt(key)) continue;
            // The first failing key stops the loop, so later keys keep their old indexes.
            if ((result = Rebuild(file, key)) != 0) break;
        }
    }
    ReleaseStatement(file.mainStatement);
    return result;
}

}  // namespace

int BuildIndexes(OperationContext& ctx) {
    DriverState& file = ctx.state;
    // A key that does not qualify is left alone and reported as success.
    if (ctx.operation == op::BUILDkey && ctx.key != nullptr && !Rebuilt(*ctx.key)) return 0;
    if (file.IsOpen()) {
        // The key read along is rebuilt: its sequence starts again.
        if (ctx.operation == op::BUILDkey && ctx.key != nullptr && file.read.key == ctx.key)
            ResetKeyReading(file, *ctx.key);
        return MapResult(file, RebuildKeys(ctx));
    }

    // A closed file is opened for the build and closed again afterwards.
    Arguments openArgs = Arguments::WithNumbers({kBuildOpenMode});
    OperationContext opening{op::OPEN, ctx.file, file, openArgs, nullptr};
    if (int code = OpenTable(opening); code != 0) return code;
    const int result = RebuildKeys(ctx);
    ReleaseStatements(file);
    return MapResult(file, result);
}

}  // namespace dbprobe::odbc
