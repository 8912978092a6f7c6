// File statements. Each collects its arguments, calls the driver entry found
// first in the declaration (for key statements: the key's owning file's
// entry) and stores the returned code as the current error (ERRORCODE(),
// ERROR(); for 90 also the operating-system error). Nothing else happens on
// the way: opening state, sharing and locking are the driver's business.
//
// Statements that return a value (RECORDS, POINTER, POSITION ...) return it
// and leave their code in ErrorCode(); the others return the code too.
// Callers run under the runtime lock (one thread at a time).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "files/file_decl.h"

namespace pw::files {

// The common dispatcher: calls the entry of the target's declaration (view,
// else file) and stores the code. A target without an entry gives 80.
int Dispatch(int op, const OpTarget& target, ArgList& args);
// Calls `entry` directly (the view engine forwarding to a driver) and
// stores the code.
int DispatchTo(DriverEntry entry, int op, const OpTarget& target, ArgList& args);

OpTarget FileTarget(FileDecl& file);
OpTarget KeyTarget(KeyDecl& key);

int Open(FileDecl& file, int mode = kOpenDefaultMode);
int Share(FileDecl& file, int mode = kShareDefaultMode);
int Create(FileDecl& file);
int Close(FileDecl& file);
int Empty(FileDecl& file);
int Remove(FileDecl& file);
int Rename(FileDecl& file, std::string_view new_name);
int Copy(FileDecl& file, std::string_view new_name);
int Pack(FileDecl& file);

int Add(FileDecl& file);
int Add(FileDecl& file, uint32_t length);
int Append(FileDecl& file);
int Append(FileDecl& file, uint32_t length);
int Put(FileDecl& file);
int Put(FileDecl& file, int32_t pointer);
int Put(FileDecl& file, int32_t pointer, uint32_t length);
int Delete(FileDecl& file);

// GET(file, key): the record whose key value is in the record buffer.
int Get(FileDecl& file, KeyDecl& key);
// GET(file, pointer [, length]).
int Get(FileDecl& file, int32_t pointer);
int Get(FileDecl& file, int32_t pointer, uint32_t length);
// GET(key, pointer).
int Get(KeyDecl& key, int32_t pointer);
int Reget(FileDecl& file, std::string_view position);
int Reget(KeyDecl& key, std::string_view position);

int Set(FileDecl& file);                    // record order from the start
int Set(FileDecl& file, KeyDecl& key);      // record order from the key value
int Set(FileDecl& file, int32_t pointer);   // record order from a record
int Set(KeyDecl& key);                      // key order from the start
int Set(KeyDecl& key, KeyDecl& value_key);  // key order from the key value
int Set(KeyDecl& key, int32_t pointer);
int Set(KeyDecl& key, KeyDecl& value_key, int32_t pointer);
int Reset(FileDecl& file, std::string_view position);
int Reset(KeyDecl& key, std::string_view position);
int Next(FileDecl& file);
int Previous(FileDecl& file);
int Skip(FileDecl& file, int32_t count);

// POSITION: an opaque text that RESET and REGET take back.
std::string Position(FileDecl& file);
std::string Position(KeyDecl& key);
int64_t Records(FileDecl& file);
int64_t Records(KeyDecl& key);
int64_t Pointer(FileDecl& file);
int64_t Pointer(KeyDecl& key);
int64_t Bytes(FileDecl& file);
bool Bof(FileDecl& file);
bool Eof(FileDecl& file);
// DUPLICATE(file): would the record buffer duplicate a unique key?
bool Duplicate(FileDecl& file);
bool Duplicate(KeyDecl& key);
std::string Name(FileDecl& file);

int Watch(FileDecl& file);
int Hold(FileDecl& file);
int Hold(FileDecl& file, int32_t seconds);
int Release(FileDecl& file);
int Lock(FileDecl& file);
int Lock(FileDecl& file, int32_t seconds);
int Unlock(FileDecl& file);
int Stream(FileDecl& file);
int Flush(FileDecl& file);
int NoMemo(FileDecl& file);

int Build(FileDecl& file);
int Build(KeyDecl& key);
// BUILD(index) and BUILD(index, components, filter) for keys built on demand.
int BuildIndex(KeyDecl& index);
int BuildIndex(KeyDecl& index, std::string_view components, std::string_view filter = {});

// LOGOUT(seconds, files...): starts one transaction over the files (sent to
// each file's driver with the seconds and the whole list). When a file
// refuses, the files already logged out are rolled back and its code is
// returned; without any file it gives 78. COMMIT and ROLLBACK go to every
// file of the transaction.
int Logout(int32_t seconds, std::initializer_list<FileDecl*> files);
int Commit();
int Rollback();
// True while a transaction started by Logout is open.
bool InTransaction();

// SEND(file, command): the driver's answer.
std::string Send(FileDecl& file, std::string_view command);
int SetProperty(FileDecl& file, int32_t property, std::string_view value);
std::string GetProperty(FileDecl& file, int32_t property);

}  // namespace pw::files
