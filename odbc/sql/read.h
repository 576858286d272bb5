#pragma once
// The record operations that read rows: read sequences (SET family, NEXT,
// PREVIOUS, SKIP), positions (POSITION, RESET, REGET) and reads by key value.

#include "odbc/dispatch/handlers.h"

namespace dbprobe::odbc {

int SetSequence(OperationContext& ctx);  // SETfile, SETkey, SETkeykey
int ReadNext(OperationContext& ctx);     // NEXT, PREVIOUS
int Skip(OperationContext& ctx);
int Position(OperationContext& ctx);  // POSITIONfile, POSITIONkey
int ResetKey(OperationContext& ctx);
int Reget(OperationContext& ctx);     // REGETfile, REGETkey
int GetByKey(OperationContext& ctx);  // GETfilekey

// Forgets what the file knows about reading along `key`: its cursors are
// closed, and a read sequence on it starts again from its beginning.
void ResetKeyReading(DriverState& file, KeyState& key);

// BUILDdyn: the dynamic index's components from a text of field labels or
// column names separated by ',', each optionally preceded by '+' (ascending,
// the default) or '-' (descending), e.g. "-T:DATE,T:NAME". An unknown field
// or an empty component fails with 76, an array field with 75. A key with
// declared components keeps them.
int BuildDynamicIndex(OperationContext& ctx);

}  // namespace dbprobe::odbc
