/*
 * Manages one declared driver file for the program. It opens the file lazily through an Opener,
 * which is shared and open-counted per descriptor unless the file is THREAD. It numbers new
 * records of auto-numbered keys and keeps copies of the record buffer, BLOBs and null flags.
 * Driver callbacks come back through OperationCalled and OperationDone, which route writes and
 * deletes to the Before/After hooks. Initialise must run before any other call, because it sets
 * `file`, `errors` and `opener`, which the later calls use. Failures are stored in `lastError` and
 * later handed to the error manager.
 */
#include "framework/file_manager.h"

#include <cstring>
#include <mutex>

#include "odbc/session/properties.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/sql/blob_write.h"
#include "platform/trim.h"

namespace dbprobe::framework {
namespace {

using odbc::Arguments;
namespace op = odbc::op;

namespace fileprop = odbc::commonprop;

// Driver error codes that the open, read and insert paths compare against the code CurrentErrors
// returns after each call.
constexpr int kDuplicateKey = 40, kNoRecord = 33, kNotFound = 2, kDenied = 5, kRebuild = 46,
              kAlreadyOpen = 52;

std::string Text(int number) { return std::to_string(number); }

// Returns empty for a null pointer or a non-positive length. Otherwise it takes the
// zero-terminated text or exactly `length` bytes, with trailing spaces trimmed.
std::string TextOf(const odbc::TextRef& ref) {
    if (ref.text == nullptr) return {};
    if (ref.length == odbc::TextRef::kZeroTerminated) return platform::TrimRight(ref.text);
    if (ref.length <= 0) return {};
    return platform::TrimRight(std::string(ref.text, static_cast<std::size_t>(ref.length)));
}

// How messages name a key: its description, else its label.
std::string KeyName(const KeyEntry& entry) {
    return entry.description.empty() ? TextOf(entry.key->label) : entry.description;
}

// PUT counts as a write here. BeforeOperation and AfterOperation use this to send PUT to the
// update hooks and every other write here to the insert hooks.
bool IsWrite(int operation) {
    return operation == op::ADD || operation == op::APPEND || operation == op::ADDfilelen ||
           operation == op::APPENDlen || operation == op::PUT || operation == op::PUTfileptr ||
           operation == op::PUTfileptrlen;
}

// After any of these reads, OperationDone may snapshot the buffer into previousBuffer.
bool IsRead(int operation) {
    return operation == op::NEXT || operation == op::PREVIOUS || operation == op::GETfilekey ||
           operation == op::GETfileptr || operation == op::REGETfile || operation == op::REGETkey;
}

// The opener of a THREAD file: each manager opens its own instance.
class ThreadOpener : public Opener {
public:
    explicit ThreadOpener(odbc::FileDescriptor& file) : file_(file) {}
    // The attempt number is ignored. An already-open file counts as success, so opening twice does
    // not fail.
    int Open(int mode, int) override {
        Arguments args = Arguments::WithNumbers({mode});
        odbc::CallDriver(op::OPEN, file_, args);
        const int code = odbc::CurrentErrors().errorCode;
        return code == kAlreadyOpen ? 0 : code;
    }
    int Close() override {
        Arguments none;
        odbc::CallDriver(op::CLOSE, file_, none);
        return odbc::CurrentErrors().errorCode;
    }

private:
    odbc::FileDescriptor& file_;
};

// The opener of a file shared by the process: the first open opens, the
// last close closes.
class SharedOpener : public ThreadOpener {
public:
    // The descriptor's address is the key into the process-wide open counts, so every SharedOpener
    // for the same descriptor shares one count.
    explicit SharedOpener(odbc::FileDescriptor& file) : ThreadOpener(file), file_(&file) {}
    int Open(int mode, int attempt) override {
        std::lock_guard guard(Lock());
        int& count = Counts()[file_];
        // Only the first opener issues OPEN. If OPEN fails, the count stays 0 and the next Open
        // tries again.
        if (count == 0)
            if (int code = ThreadOpener::Open(mode, attempt); code != 0) return code;
        ++count;
        return 0;
    }
    int Close() override {
        std::lock_guard guard(Lock());
        int& count = Counts()[file_];
        // A close without a matching open is ignored. With two opens the count is 2: the first
        // Close drops it to 1 and returns 0, and the second reaches 0 and physically closes.
        if (count <= 0) return 0;
        return --count == 0 ? ThreadOpener::Close() : 0;
    }

private:
    // The lock and counts are function-local statics, so they are created on first use. Every
    // SharedOpener in the process goes through this one lock.
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::map<const odbc::FileDescriptor*, int>& Counts() {
        static std::map<const odbc::FileDescriptor*, int> counts;
        return counts;
    }
    const odbc::FileDescriptor* file_;
};

}  // namespace

std::unique_ptr<Opener> MakeOpener(odbc::FileDescriptor& file, bool threaded) {
    if (threaded) return std::make_unique<ThreadOpener>(file);
    return std::make_unique<SharedOpener>(file);
}

// --- Talking to the runtime.

int FileManager::Do(int operation, Arguments args) {
    odbc::CallDriver(operation, *file, args);
    return odbc::CurrentErrors().errorCode;
}

// The property name goes in the texts and the index in the numbers. The result is empty when the
// driver leaves no text result.
std::string FileManager::Property(std::string_view property, std::int64_t index) {
    Arguments args = Arguments::WithTexts({std::string(property)});
    args.numbers = {index};
    odbc::CallDriver(op::GET_PROPERTY, *file, args);
    return args.textResult.value_or("");
}

std::string FileManager::KeyProperty(const odbc::KeyDescriptor& key, std::string_view property,
                                     std::int64_t index) {
    Arguments args = Arguments::WithKey(&key);
    args.texts = {std::string(property)};
    args.numbers = {index};
    odbc::CallDriver(op::GETPROPERTYkey, *file, args);
    return args.textResult.value_or("");
}

// Field numbers index `fields` directly. Only 1 through count-1 are accepted, and anything else
// gives null.
const odbc::FieldDescriptor* FileManager::Field(int field) const {
    if (file == nullptr || file->recordLayout.fields == nullptr || field < 1 ||
        static_cast<std::uint32_t>(field) >= file->recordLayout.count)
        return nullptr;
    return &file->recordLayout.fields[field];
}

// Returns 0 for an unknown field, a missing buffer, an out-of-range offset or a non-integer type.
// memcpy avoids unaligned reads. The same two bytes give -1 for SHORT and 65535 for USHORT.
std::int64_t FileManager::FieldValue(int field) const {
    const odbc::FieldDescriptor* f = Field(field);
    if (f == nullptr || buffer == nullptr || f->offset < 0 || f->offset + f->size > bufferSize)
        return 0;
    const char* at = buffer + f->offset;
    switch (f->type) {
        case odbc::kind::BYTE: return static_cast<unsigned char>(*at);
        case odbc::kind::SHORT: {
            std::int16_t v;
            std::memcpy(&v, at, 2);
            return v;
        }
        case odbc::kind::USHORT: {
            std::uint16_t v;
            std::memcpy(&v, at, 2);
            return v;
        }
        case odbc::kind::LONG: {
            std::int32_t v;
            std::memcpy(&v, at, 4);
            return v;
        }
        case odbc::kind::ULONG: {
            std::uint32_t v;
            std::memcpy(&v, at, 4);
            return v;
        }
        default: return 0;
    }
}

// The value is truncated to the field's width, and signed and unsigned types store the same bit
// pattern. For example, 70000 written to a SHORT stores 4464. Invalid fields are left untouched.
void FileManager::SetFieldValue(int field, std::int64_t value) {
    const odbc::FieldDescriptor* f = Field(field);
    if (f == nullptr || buffer == nullptr || f->offset < 0 || f->offset + f->size > bufferSize)
        return;
    char* at = buffer + f->offset;
    switch (f->type) {
        case odbc::kind::BYTE: *at = static_cast<char>(value); break;
        case odbc::kind::SHORT:
        case odbc::kind::USHORT: {
            const auto v = static_cast<std::int16_t>(value);
            std::memcpy(at, &v, 2);
            break;
        }
        case odbc::kind::LONG:
        case odbc::kind::ULONG: {
            const auto v = static_cast<std::int32_t>(value);
            std::memcpy(at, &v, 4);
            break;
        }
        default: break;
    }
}

// --- The callback interface.

void FileManager::OperationCalled(int operation, odbc::FileDescriptor&, Arguments&) {
    if (inCallback) return;
    inCallback = true;
    // `opened` is cleared before Close, so Close only counts down the registry use and does not
    // close the opener again.
    if (operation == op::CLOSE && inRestore && opened > 0) {
        opened = 0;
        used = false;
        Close();
    }
    if (operation == op::DESTROY) CleanUp();
    // The hook's result is not used here.
    BeforeOperation(operation);
    inCallback = false;
}

// Any write clears blobChanged. Taking a BLOB, or setting any BLOB property other than Handle,
// sets it.
void FileManager::OperationDone(int operation, odbc::FileDescriptor&, Arguments& args) {
    if (inCallback) return;
    inCallback = true;
    if (IsWrite(operation)) blobChanged = false;
    if (operation == op::BLOB_TAKE) blobChanged = true;
    if (operation == op::BLOB_SET_PROP) {
        // The property name is the second-to-last text, and it is empty when there are fewer than
        // two texts.
        const std::string_view property = args.texts.size() >= 2
                                              ? std::string_view(args.texts[args.texts.size() - 2])
                                              : std::string_view();
        if (property != Text(odbc::blobprop::Handle)) blobChanged = true;
    }
    if (IsRead(operation) && savePreviousBuffer && buffer != nullptr)
        previousBuffer.assign(buffer, static_cast<std::size_t>(bufferSize));
    AfterOperation(operation);
    inCallback = false;
}

bool FileManager::BeforeOperation(int operation) {
    if (IsWrite(operation)) return operation == op::PUT ? BeforeUpdate() : BeforeInsert();
    if (operation == op::DELETE) return BeforeDelete();
    return true;
}

bool FileManager::AfterOperation(int operation) {
    if (IsWrite(operation)) return operation == op::PUT ? AfterUpdate() : AfterInsert();
    if (operation == op::DELETE) return AfterDelete();
    return true;
}

// --- Life.

void FileManager::Destroy() {
    // Terminate runs only if the manager was not already killed. The file name is cleared either
    // way.
    if (!killed) Terminate();
    fileName = {};
}

// `lazyOpen` is set here, so a later Open only counts until Use forces the physical open.
void FileManager::Setup() {
    opened = 0;
    lazyOpen = true;
    killed = false;
    ThreadFileRegistry().Register(this);
}

// `file` must be set first, because Property and MakeOpener query it. The THREAD property "1"
// selects a per-manager opener.
void FileManager::Initialise(odbc::FileDescriptor* declared, ErrorManager* manager) {
    errors = manager;
    file = declared;
    opener = MakeOpener(*file, Property(Text(fileprop::Threaded)) == "1");
    keys.clear();
    buffers.clear();
    saved.clear();
    fields.clear();
    skipHeldRecords = false;
    // An open mode set by the application before Initialise is kept. CleanUp clears the override
    // flag.
    if (!openModeOverridden) openMode = 0x42;
    create = true;
    lockRecover = 10;
    primaryKey = 0;
    // The label's property number is the driver's own name property; the
    // declaration holds it.
    fileNameValue = TextOf(file->label).substr(0, 256);
    cleanedUp = false;
    initialized = true;
    killed = false;
    // The callback is attached last, so driver notifications reach the manager only once its state
    // is set.
    file->callback = this;
}

// Queries the driver for the key's flags and components. It must run after Initialise, because it
// uses `file`.
void FileManager::RegisterKey(const odbc::KeyDescriptor& key, std::string_view description,
                              bool autoNumber) {
    KeyEntry entry;
    entry.key = &key;
    entry.description = std::string(description.substr(0, 80));
    entry.autoNumber = autoNumber;
    hasAutoInc = hasAutoInc || autoNumber;
    entry.duplicates = KeyProperty(key, Text(fileprop::KeyDuplicates)) == "1";
    entry.noCase = KeyProperty(key, Text(fileprop::KeyNoCase)) == "1";
    keys.push_back(entry);
    if (KeyProperty(key, Text(fileprop::KeyPrimary)) == "1")
        primaryKey = static_cast<std::uint8_t>(keys.size());
    const long count =
        std::strtol(KeyProperty(key, Text(fileprop::KeyComponents)).c_str(), nullptr, 10);
    // Components are numbered from 1. Each one's field number and direction come from indexed key
    // properties.
    for (long c = 1; c <= count; ++c) {
        KeyComponentEntry component;
        component.field = static_cast<int>(
            std::strtol(KeyProperty(key, Text(fileprop::KeyField), c).c_str(), nullptr, 10));
        component.ascending = KeyProperty(key, Text(fileprop::KeyAscending), c) != "0";
        component.name = Property(Text(fileprop::FieldName), component.field);
        const odbc::FieldDescriptor* f = Field(component.field);
        const bool text =
            f != nullptr && (f->type == odbc::kind::STRING || f->type == odbc::kind::CSTRING ||
                             f->type == odbc::kind::PSTRING);
        if (keys.back().noCase && text) component.name = "UPPER(" + component.name + ")";
        keys.back().components.push_back(component);
    }
}

// `cleanedUp` makes this run once. It closes every outstanding open, drops the registry uses and
// frees each saved driver state.
void FileManager::CleanUp() {
    if (cleanedUp) return;
    cleanedUp = true;
    while (opened > 0) Close();
    ThreadFileRegistry().RemoveUses(this);
    keys.clear();
    for (std::size_t i = 0; i < saved.size() && file != nullptr; ++i) {
        Arguments state = Arguments::WithTexts({saved[i]});
        odbc::CallDriver(op::FREESTATE, *file, state);
    }
    saved.clear();
    buffers.clear();
    fields.clear();
    opener.reset();
    fileName = {};
    openModeOverridden = false;
}

void FileManager::Terminate() {
    if (!initialized || killed) return;
    CleanUp();
    // The callback is detached only while it still points here, leaving any other manager's
    // callback untouched.
    if (file != nullptr && file->callback == this) file->callback = nullptr;
    killed = true;
    initialized = false;
}

// --- Use and open.

int FileManager::Use(int purpose) {
    inUseFile = true;
    // This branch is reached from OpenPhysically too. The temporary ++opened makes the nested
    // Use(Initialise) see an open and skip, which prevents endless recursion.
    if (purpose == purpose::Initialise) {
        if (lazyOpen) {
            if (used) {
                if (opened < 1) OpenWith(true, false);
            } else if (opened < 1) {
                ++opened;
                OpenWith(true, true);
                --opened;
            }
        }
        inUseFile = false;
        return 0;
    }
    // Every purpose except Initialise and Unregistered records a use against the current
    // procedure.
    if (purpose != purpose::Unregistered && errors != nullptr) {
        bool shared = false;
        ThreadFileRegistry().AddUse(this, errors->CurrentProcedure(), purpose, shared);
    }
    // A lazy file that was never physically opened fails with error 42 if nobody called Open.
    // Otherwise it opens now, and the buffer contents are copied back because the open may
    // overwrite them.
    if (lazyOpen && !used) {
        inUseFile = false;
        if (opened < 1) return ReportError(42);
        const std::string kept(buffer, static_cast<std::size_t>(bufferSize));
        const int level = OpenPhysically(true);
        std::memcpy(buffer, kept.data(), kept.size());
        return level;
    }
    inUseFile = false;
    return 0;
}

// Every call counts up the registry and primes defaults. The physical open happens only when
// forced, or for the first open of a non-lazy file. A failed open returns before `opened` is
// incremented.
int FileManager::OpenWith(bool handleErrors, bool forced) {
    ThreadFileRegistry().CountUp(this);
    PrimeFieldDefaults();
    if (forced || (!lazyOpen && opened < 1)) {
        if (int level = OpenPhysically(handleErrors); level != 0) return level;
    }
    ++opened;
    return 0;
}

int FileManager::Fail(bool handleErrors, std::int32_t id) {
    RecordError(id);
    return handleErrors ? Report() : level::Notify;
}

int FileManager::OpenPhysically(bool handleErrors) {
    // Use(Initialise) returns 0 on every path, so this check only matters for a subclass that
    // overrides Use.
    if (Use(purpose::Initialise) != 0) return Fail(handleErrors, 26);
    // There are two attempts. A denied open first sends the lock-recover time and retries within
    // the same attempt. For example, if the file is missing on attempt 1, it is created and
    // attempt 2 opens it.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        int code = opener->Open(openMode, attempt);
        if (code == kDenied) {
            Do(op::SEND, Arguments::WithTexts({"Recover=" + Text(lockRecover)}));
            code = opener->Open(openMode, attempt);
        }
        switch (code) {
            case 0:
                used = true;
                atEof = false;
                autoIncDone = false;
                return 0;
            case kNotFound:
                if (!create) return Fail(handleErrors, 26);
                if (Do(op::CREATE) != 0) return Fail(handleErrors, 12);
                continue;
            // The rebuild error is always recorded. Without error handling it returns Notify;
            // otherwise it reports and rebuilds, and a failed build reports error 29.
            case kRebuild:
                RecordError(30);
                if (!handleErrors) return level::Notify;
                Report();
                if (Do(op::BUILDfile) == 0) continue;
                return ReportError(29);
            case kDenied:
                // When either of the low two mode bits is set, they are cleared and the open is
                // retried after reporting error 2. If neither bit is set, the open fails with 26.
                if (openMode & 3) {
                    openMode = static_cast<std::uint8_t>(openMode & ~3);  // read-only, same sharing
                    ReportError(2);
                    continue;
                }
                return Fail(handleErrors, 26);
            default: return Fail(handleErrors, 26);
        }
    }
    // Reached when both attempts end with `continue`, for example when the file still cannot be
    // opened after it was created or rebuilt.
    return Fail(handleErrors, 26);
}

// Always returns false. A registry use removed by the count-down has its saved driver state
// restored, and the opener closes only when `opened` reaches 0.
bool FileManager::Close() {
    inClose = true;
    FileUse removed;
    if (ThreadFileRegistry().CountDown(this, removed) && !removed.savedState.empty() &&
        file != nullptr) {
        Arguments state = Arguments::WithTexts({removed.savedState});
        odbc::CallDriver(op::RESTORESTATE, *file, state);
    }
    if (opened > 0) {
        if (--opened == 0) {
            if (initialized && opener) opener->Close();
            used = false;
        }
    }
    inClose = false;
    return false;
}

// --- Records.

int FileManager::SaveRecordCopy() {
    // The handle is one past the largest live handle, starting at 1. Live handles {1, 4} give 5.
    const int handle = buffers.empty() ? 1 : buffers.rbegin()->first + 1;
    std::vector<std::string>* copy = nullptr;
    if (!spareCopy.empty()) {
        spareCopy.key() = handle;
        // Reusing the node kept by RestoreRecordCopy keeps the vector's existing strings, which
        // `keep` overwrites in place.
        copy = &buffers.insert(std::move(spareCopy)).position->second;
    } else {
        copy = &buffers[handle];
    }
    std::size_t parts = 0;
    auto keep = [copy, &parts](std::string_view part) {
        if (parts < copy->size())
            (*copy)[parts].assign(part);
        else
            copy->emplace_back(part);
        ++parts;
    };
    // Part 0 is the record buffer, parts 1..N are the BLOB contents read with index -n, and the
    // last part is the null flags. resize drops parts left over from a larger earlier copy.
    keep(std::string_view(buffer, static_cast<std::size_t>(bufferSize)));
    const long blobs = std::strtol(Property(Text(fileprop::BlobCount)).c_str(), nullptr, 10);
    for (long n = 1; n <= blobs; ++n) keep(Property(Text(fileprop::BlobContents), -n));
    Arguments nulls;
    odbc::CallDriver(op::GETNULLS, *file, nulls);
    keep(nulls.textResult.value_or(""));
    copy->resize(parts);
    return handle;
}

void FileManager::RestoreRecordCopy(int handle, bool apply) {
    auto it = buffers.find(handle);
    if (it == buffers.end()) return;
    const std::vector<std::string>& copy = it->second;
    // A copy of 4 parts restores the buffer, BLOBs -1 and -2, and the nulls. The buffer copy is
    // limited to the smaller of the stored and current sizes.
    if (apply && !copy.empty()) {
        std::memcpy(
            buffer, copy.front().data(),
            std::min<std::size_t>(copy.front().size(), static_cast<std::size_t>(bufferSize)));
        for (std::size_t n = 1; n + 1 < copy.size(); ++n) {
            Arguments set = Arguments::WithTexts({Text(fileprop::BlobContents), copy[n]});
            set.numbers = {-static_cast<std::int64_t>(n)};
            odbc::CallDriver(op::SET_PROPERTY, *file, set);
        }
        Arguments nulls = Arguments::WithTexts({copy.back()});
        odbc::CallDriver(op::SETNULLS, *file, nulls);
    }
    // The entry is removed whether or not it was applied, and its node is kept for the next
    // SaveRecordCopy.
    spareCopy = buffers.extract(it);
}

bool FileManager::BufferUnchanged(int handle) {
    auto it = buffers.find(handle);
    // Compares only the record buffer. An unknown handle counts as changed.
    return it != buffers.end() && !it->second.empty() &&
           it->second.front() == std::string(buffer, static_cast<std::size_t>(bufferSize));
}

int FileManager::CheckFields(int first, int last, int& failed) {
    // Stops at the first field whose rule returns non-zero and reports that field through
    // `failed`. When every field passes, `failed` is 0.
    for (int field = first; field <= last; ++field)
        if (int level = CheckFieldRule(field); level != 0) {
            failed = field;
            return level;
        }
    failed = 0;
    return 0;
}

int FileManager::CheckRecord() {
    const long count = std::strtol(Property(Text(fileprop::FieldCount)).c_str(), nullptr, 10);
    int failed = 0;
    return CheckFields(1, static_cast<int>(count), failed);
}

int FileManager::CheckField(int field) {
    const int level = CheckFieldQuietly(field);
    // Any failure becomes Notify, whatever level the rule returned.
    return level == 0 ? 0 : level::Notify;
}

bool FileManager::NameDuplicateKey() {
    for (const KeyEntry& entry : keys) {
        Arguments key = Arguments::WithKey(entry.key);
        // Keys are tried in registration order, and any non-zero result counts as a duplicate.
        if (odbc::CallDriver(op::DUPLICATEkey, *file, key) != 0) {
            errors->SetKeyText(KeyName(entry));
            return true;
        }
    }
    return false;
}

int FileManager::InsertWith(bool handleErrors) {
    if (Use(purpose::Use) != 0) return level::Fatal;
    if (CheckRecord() != 0) return level::Notify;
    int code = 0;
    // Without auto-numbering the record is added here. If AssignNextNumber already added it, the
    // row is updated. Otherwise NumberWith adds it, and its success leaves the driver's code at 0.
    if (!hasAutoInc) {
        code = Do(op::ADD);
    } else if (autoIncDone) {
        code = Do(op::PUT);
    } else {
        if (NumberWith(handleErrors) != 0) return level::Notify;
        code = odbc::CurrentErrors().errorCode;
    }
    if (code == 0) {
        // Clearing the flag lets the next record be numbered again.
        autoIncDone = false;
        return 0;
    }
    // Quiet callers only get error 15 recorded. Otherwise the key causing the duplicate is named
    // and reported.
    if (code == kDuplicateKey) {
        if (!handleErrors) {
            RecordError(15);
            return level::Notify;
        }
        if (!hasAutoInc) {
            Arguments pointer = Arguments::WithNumbers({0});
            odbc::CallDriver(op::GETfileptr, *file, pointer);
        }
        if (NameDuplicateKey()) ReportMessage(15, "");
        return level::Notify;
    }
    RecordError(4);
    return handleErrors ? Report() : level::Notify;
}

int FileManager::NumberWith(bool handleErrors) {
    if (Use(purpose::Use) != 0) return level::Fatal;
    // Numbering happens at most once per record. It is skipped when no key is auto-numbered or the
    // record was already added.
    if (!hasAutoInc || autoIncDone) return 0;
    int attempts = 0;
    while (true) {
        for (const KeyEntry& entry : keys) {
            if (!entry.autoNumber || entry.components.empty()) continue;
            errors->SetKeyText(KeyName(entry));
            const int handle = SaveRecordCopy();
            Do(op::NOMEMO);
            const KeyComponentEntry& component = entry.components.front();
            Do(op::SETkey, Arguments::WithKey(entry.key));
            // For an ascending key PREVIOUS is used, otherwise NEXT. The read value plus one
            // becomes the number, so 41 gives 42, and an empty file starts at 1.
            const int read = Do(component.ascending ? op::PREVIOUS : op::NEXT);
            std::int64_t next = 1;
            if (read == 0) {
                next = FieldValue(component.field) + 1;
            } else if (read != kNoRecord) {
                RecordError(1);
                // The record and its BLOBs go back as they were before the read;
                // the operations doing so must not replace the read's failure,
                // which the caller reports.
                const odbc::RuntimeErrorState failure = odbc::CurrentErrors();
                RestoreRecordCopy(handle, true);
                odbc::PutBackErrors(failure);
                return handleErrors ? Report() : level::Notify;
            }
            // The read overwrote the buffer, so the record the user is filling is put back before
            // the number is stored in it.
            RestoreRecordCopy(handle, true);
            SetFieldValue(component.field, next);
        }
        const int code = Do(op::ADD);
        if (code == 0) {
            autoIncDone = true;
            return 0;
        }
        // Up to three ADDs are tried, because each pass reads the key again for a new number.
        if (++attempts < 3) continue;
        if (code == kDuplicateKey) {
            RecordError(35);
            NameDuplicateKey();
        }
        RecordError(35);
        if (!handleErrors) return level::Notify;
        // A report answered with 0 resets the count and starts three more attempts.
        if (Report() != 0) return level::Notify;
        attempts = 0;  // the user asked to try again
    }
}

int FileManager::ReadWith(int operation, bool handleErrors) {
    if (Use(purpose::Use) != 0) return level::Fatal;
    const int code = Do(operation);
    if (code == 0) return 0;
    // Running past the end sets atEof and returns Notify without reporting an error.
    if (code == kNoRecord) {
        atEof = true;
        return level::Notify;
    }
    RecordError(1);
    return handleErrors ? Report() : level::Notify;
}

int FileManager::FetchQuietly(const odbc::KeyDescriptor* key) {
    if (Use(purpose::Use) != 0) return level::Fatal;
    return Do(op::GETfilekey, Arguments::WithKey(key)) == 0 ? 0 : level::Notify;
}

int FileManager::Fetch(const odbc::KeyDescriptor* key) {
    const int level = FetchQuietly(key);
    // A failed fetch leaves a cleared buffer instead of partial data.
    if (level != 0) Do(op::CLEAR);
    return level;
}

int FileManager::UpdateQuietly() {
    if (Use(purpose::Use) != 0) return level::Fatal;
    return Do(op::PUT) == 0 ? 0 : level::Notify;
}

int FileManager::Update() {
    if (Use(purpose::Use) != 0) return level::Fatal;
    if (Do(op::PUT) == 0) return 0;
    return ReportError(28);
}

int FileManager::DeleteCurrent(bool ask) {
    // With `ask` and an error manager, the delete goes ahead only when the answer is 2. Otherwise
    // it returns Cancel.
    if (ask && errors != nullptr && errors->AskQuestion(11, 2 | 4, 4) != 2) return level::Cancel;
    if (Do(op::DELETE) == 0) return 0;
    RecordError(13);
    return level::Notify;
}

void FileManager::CancelAutoNumber() {
    // Deletes the record that numbering already added, then lets the next insert number again.
    if (!autoIncDone) return;
    Do(op::DELETE);
    autoIncDone = false;
}

int FileManager::PrepareNewRecord(bool suppressClear) {
    // A numbered file gets its number straight away, which adds the record. Insert then writes it
    // with PUT.
    if (int level = Use(purpose::Use); level != 0) return level;
    if (!suppressClear) Do(op::CLEAR);
    AfterPrime();
    if (!hasAutoInc) return 0;
    autoIncDone = false;
    return AssignNextNumber();
}

// --- Reporting.

void FileManager::RecordError(std::int32_t id) {
    // The error state is saved now, so Report can still describe it after later driver calls have
    // changed it.
    if (errors != nullptr) errors->SaveErrorState();
    lastError = id;
}

int FileManager::Report() {
    if (errors == nullptr) return level::Notify;
    // The name comes from the file-name variable when there is one, and otherwise from the
    // constant name.
    const std::string name =
        fileName.text != nullptr ? TextOf(fileName) : platform::TrimRight(fileNameValue);
    errors->SetFileText(name);
    return errors->Report(lastError);
}

int FileManager::ReportError(std::int32_t id) {
    RecordError(id);
    return Report();
}

int FileManager::ReportMessage(std::int32_t id, std::string_view text) {
    // Unlike ReportError, the driver's error state is not saved first.
    lastError = id;
    if (errors == nullptr) return level::Notify;
    const std::string name =
        fileName.text != nullptr ? TextOf(fileName) : platform::TrimRight(fileNameValue);
    errors->SetFileText(name);
    return errors->ReportWithMessage(id, text);
}

}  // namespace dbprobe::framework
