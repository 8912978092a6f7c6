/*
 * Maps driver operation codes to their trace names and to the kind of object their first argument
 * names, through one table indexed by the code. OpName and OpTargetOf both check the range
 * 0..kOpCount-1 first, so any int, negative ones included, is accepted.
 */
#include "files/file_ops.h"

#include <array>

namespace pw::files {
namespace {

// One row per code: the trace name and what the operation's first argument is.
struct OpInfo {
  std::string_view name;
  OpTargetKind target;
};

using K = OpTargetKind;
// Row i describes code i, so rows must stay in enum order with none skipped; the array is sized by
// kOpCount, and a missing trailing initializer would leave a row with an empty name and target
// kFile, the first enumerator.
constexpr std::array<OpInfo, kOpCount> kOps = {{
    {"(0)", K::kFile},
    {"ADD", K::kFile},
    {"BOF", K::kFile},
    {"BUILDfile", K::kFile},
    {"APPEND", K::kFile},
    {"BUILDdyn", K::kKey},
    {"BUILDkey", K::kKey},
    {"CLOSE", K::kFile},
    {"COMMIT", K::kFile},
    {"COPY", K::kFile},
    {"CREATE", K::kFile},
    {"DELETE", K::kFile},
    {"DUPLICATE", K::kFile},
    {"EMPTY", K::kFile},
    {"EOF", K::kFile},
    {"GETfilekey", K::kKey},
    {"GETfileptr", K::kFile},
    {"GETkeyptr", K::kKey},
    {"HOLDfile", K::kFile},
    {"HOLDfilesec", K::kFile},
    {"LOCKfile", K::kFile},
    {"LOCKfilesec", K::kFile},
    {"LOGOUT", K::kFile},
    {"NAME", K::kFile},
    {"NEXT", K::kFile},
    {"OPEN", K::kFile},
    {"PACK", K::kFile},
    {"POINTERfile", K::kFile},
    {"POINTERkey", K::kKey},
    {"FLUSH", K::kFile},
    {"PUT", K::kFile},
    {"PREVIOUS", K::kFile},
    {"RECORDSfile", K::kFile},
    {"RECORDSkey", K::kKey},
    {"BUILDdynfilter", K::kKey},
    {"(35)", K::kNone},
    {"RELEASE", K::kFile},
    {"REMOVE", K::kFile},
    {"RENAME", K::kFile},
    {"(39)", K::kNone},
    {"ROLLBACK", K::kFile},
    {"SETfile", K::kFile},
    {"SETfilekey", K::kKey},
    {"SETfileptr", K::kFile},
    {"SETkey", K::kKey},
    {"SETkeykey", K::kKey},
    {"SETkeyptr", K::kKey},
    {"SETkeykeyptr", K::kKey},
    {"SHARE", K::kFile},
    {"SKIP", K::kFile},
    {"UNLOCK", K::kFile},
    {"ADDfilelen", K::kFile},
    {"BYTES", K::kFile},
    {"GETfileptrlen", K::kFile},
    {"PUTfileptr", K::kFile},
    {"PUTfileptrlen", K::kFile},
    {"STREAM", K::kFile},
    {"DUPLICATEkey", K::kKey},
    {"WATCH", K::kFile},
    {"APPENDlen", K::kFile},
    {"SEND", K::kFile},
    {"POSITIONfile", K::kFile},
    {"POSITIONkey", K::kKey},
    {"RESETfile", K::kFile},
    {"RESETkey", K::kKey},
    {"NOMEMO", K::kFile},
    {"REGETfile", K::kFile},
    {"REGETkey", K::kKey},
    {"NULL", K::kFile},
    {"SETNULL", K::kFile},
    {"SETNONULL", K::kFile},
    {"SET_PROPERTY", K::kFile},
    {"GET_PROPERTY", K::kFile},
    {"QUERY_KEY", K::kFile},
    {"QUERY_VIEW", K::kView},
    {"BLOB_YIELD", K::kBlob},
    {"BLOB_TAKE", K::kBlob},
    {"BLOB_SIZE", K::kBlob},
    {"BLOB_GET_PROP", K::kBlob},
    {"BLOB_SET_PROP", K::kBlob},
    {"BUFFER", K::kFile},
    {"SETview", K::kView},
    {"CLEAR", K::kFile},
    {"RESETviewfile", K::kView},
    {"BUILDevent", K::kFile},
    {"SETPROPERTYkey", K::kKey},
    {"GETPROPERTYkey", K::kKey},
    {"Internal", K::kNone},
    {"DO_PROPERTY", K::kFile},
    {"DOPROPERTYkey", K::kKey},
    {"DOPROPERTYblob", K::kBlob},
    {"Internal", K::kNone},
    {"INVIEW", K::kFile},
    {"ENDVIEW", K::kFile},
}};

}  // namespace

std::string_view OpName(int op) {
  // Out-of-range codes give an empty view rather than a placeholder such as "(35)", so callers can
  // tell unknown codes from unassigned ones.
  if (op < 0 || op >= kOpCount) return {};
  return kOps[op].name;
}

OpTargetKind OpTargetOf(int op) {
  // Unknown codes share kNone with the unassigned codes 35, 39, 87 and 91, so IsKeyOp is false for
  // both.
  if (op < 0 || op >= kOpCount) return OpTargetKind::kNone;
  return kOps[op].target;
}

}  // namespace pw::files
