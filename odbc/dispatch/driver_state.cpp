/*
 * Implements DriverState's out-of-line members: teardown leaves the data source and frees BLOB
 * memory blocks, UnlinkKeys clears descriptor back-links into the key table, and KeyNumber and
 * FindKey map a key descriptor to its entry by a linear search.
 */
#include "odbc/dispatch/driver_state.h"

#include "odbc/dispatch/operation_rule.h"
#include "odbc/session/session.h"
#include "odbc/session/trace_logger.h"
#include "platform/memory_blocks.h"

namespace dbprobe::odbc {

void DriverStateDeleter::operator()(DriverState* state) const { delete state; }

DriverState::DriverState() = default;

DriverState::~DriverState() {
    // The data source is left before the BLOB blocks are freed; a block of 0 means none was handed
    // out.
    ReleaseDataSource(*this);
    for (BlobEntry& blob : blobs)
        if (blob.block != 0) platform::FreeBlock(blob.block);
}

void DriverState::UnlinkKeys() {
    for (KeyState& key : keys)
        if (key.descriptor != nullptr && key.descriptor->keyState == &key)
            key.descriptor->keyState = nullptr;
}

int DriverState::KeyNumber(const KeyDescriptor* key) const {
    for (const KeyState& k : keys)
        if (k.descriptor == key) return k.number;
    return 0;
}

KeyState* DriverState::FindKey(const KeyDescriptor* key) {
    int n = KeyNumber(key);
    // FindKey indexes keys[n - 1], so it relies on each key's number matching its 1-based
    // position.
    return n == 0 ? nullptr : &keys[n - 1];
}

bool DriverState::IsOpen() const { return (stateFlags & flag::Open) != 0; }

}  // namespace dbprobe::odbc
