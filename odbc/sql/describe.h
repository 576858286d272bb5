#pragma once
// Learning the real column types from the server, and the process-wide
// registry that keeps them once per declared file.

#include <compare>
#include <string>

#include "odbc/dispatch/driver_state.h"

namespace dbprobe::odbc {

// What the process-wide entries of a declared file are kept under: the
// declaration and the data source (its owner string), since one declaration
// used on two data sources has two sets of column types and two verified
// tables.
struct DeclarationKey {
    const void* declaration = nullptr;
    std::string dataSource;
    auto operator<=>(const DeclarationKey&) const = default;
};

// Every instance of a declared file shares its declaration's entries.
const void* DeclarationOf(const FileDescriptor& file);
DeclarationKey KeyOf(const DriverState& file);

// "col,col,...": the columns of the fields that produce one, then the BLOBs.
std::string ColumnList(const DriverState& file);

// Describes every field and BLOB of a connected file whose description is
// missing, through "SELECT <columns> FROM <table> WHERE 0 = 1" prepared (not
// executed) on the main statement. Returns 0 or the error code; a refused
// ULONG on an ODBC 1.x driver gives 47 with its file error.
int DescribeColumns(DriverState& file);

// NOVERIFY and TURBOSQL: the C types and buffer sizes of the fields not yet
// described, from the declaration alone; nothing is sent. Returns 0 or 47
// (ULONG on an ODBC 1.x driver).
int SizeFromDeclaration(DriverState& file);

// Copies the registry's descriptions of the file's declaration on its data
// source into the file
// (every instance of a declared file does this when it opens it).
void LoadDescriptions(DriverState& file);

// Writes the file's descriptions back to the registry (after an option
// changed one).
void StoreDescriptions(const DriverState& file);

// Drops the declaration's registry entries, on every data source (DESTROY of
// the file's last instance).
void ForgetDescriptions(const FileDescriptor& file);

}  // namespace dbprobe::odbc
