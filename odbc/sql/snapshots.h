#pragma once
// Snapshots of a file's record and read position (GETSTATE, RESTORESTATE,
// FREESTATE) and the return to a restored position before the next read.

#include "odbc/dispatch/handlers.h"

namespace dbprobe::odbc {

// GETSTATE: the operation's integer result is the snapshot's token (from 1).
int GetState(OperationContext& ctx);
// RESTORESTATE with the token as text (or number): puts the record back and
// arms the position for the next NEXT, PREVIOUS or SKIP. An unknown token
// fails with 35.
int RestoreState(OperationContext& ctx);
// FREESTATE with the token: forgets the snapshot; an unknown token is no error.
int FreeState(OperationContext& ctx);

// Before NEXT, PREVIOUS or SKIP with the position armed: back to the saved
// row through the file's own RESET, NEXT or PREVIOUS and POSITION operations,
// so that the operation goes on from there. Returns 0 or the error code.
int ReturnToSavedPosition(FileDescriptor& file, DriverState& state, int operation);

}  // namespace dbprobe::odbc
