/*
 * Declares the application's data files as static data. Each record layout is a list of FieldDecls
 * whose offsets Sequential assigns in declaration order. Each key lists field numbers and points
 * back at its file. MakeFile ties a driver, name, owner, attributes, record buffer, layout and
 * keys into the FileDecl the drivers work on. Callers reach the declarations through the accessor
 * functions, and FindLayout maps a command-line layout name to one of them.
 */
#include "app/data_dictionary.h"

#include <array>

#include "app/globals.h"
#include "files/drivers.h"

namespace pw::app {
namespace {

using files::FieldDecl;
using files::FileDecl;
using files::KeyDecl;
using files::RecordLayout;
using files::TextRef;

// These helpers set the type, byte size and label and leave the offset at 0 for Sequential to fill
// in.
constexpr FieldDecl Str(std::string_view label, uint32_t length) { return {kString, 0, length, 0, 0, label}; }
constexpr FieldDecl Long(std::string_view label) { return {kLong, 0, 4, 0, 0, label}; }
// Only the dBase TALLY layout passes the second text.
constexpr FieldDecl Real(std::string_view label, std::string_view name = {}) {
  return {kReal, 0, 8, 0, 0, label, name};
}
constexpr FieldDecl Byte(std::string_view label) { return {kByte, 0, 1, 0, 0, label}; }
constexpr FieldDecl Date(std::string_view label) { return {kDate, 0, 4, 0, 0, label}; }

// Lays the fields out one after another, as the record declares them.
template <size_t N>
constexpr std::array<FieldDecl, N> Sequential(std::array<FieldDecl, N> fields) {
  uint32_t offset = 0;
  for (FieldDecl& field : fields) {
    field.offset = offset;
    offset += field.TotalBytes();
  }
  return fields;
}

template <size_t N>
constexpr uint32_t RecordBytes(const std::array<FieldDecl, N>& fields) {
  return fields[N - 1].offset + fields[N - 1].size;
}

// Transactions: PENWICK, and the 1.34 file with the same layout.
template <typename Labels>
constexpr std::array<FieldDecl, 12> BookFields(Labels l) {
  // One layout serves PENWICK and TALLY134, which differ only in labels: 4 + 5 × 50 + 8 + 8 + 3 +
  // 8 + 1 + 7 = 289 bytes.
  return Sequential<12>({Long(l[0]), Str(l[1], 50), Str(l[2], 50), Str(l[3], 50), Str(l[4], 50),
                         Str(l[5], 50), Real(l[6]), Real(l[7]), Str(l[8], 3), Real(l[9]), Byte(l[10]),
                         Str(l[11], 7)});
}
constexpr std::array<std::string_view, 12> kTlyLabels = {
    "TLY:Date", "TLY:Comment", "TLY:Category", "TLY:Place",   "TLY:Firm",    "TLY:Person",
    "TLY:Cost", "TLY:Arrival", "TLY:Currency", "TLY:RateCur", "TLY:FlagCur", "TLY:FlagArCost"};
constexpr std::array<std::string_view, 12> kTly4Labels = {
    "TLY4:Date", "TLY4:Comment", "TLY4:Category", "TLY4:Place",   "TLY4:Firm",    "TLY4:Person",
    "TLY4:Cost", "TLY4:Arrival", "TLY4:Currency", "TLY4:RateCur", "TLY4:FlagCur", "TLY4:FlagArCost"};

constexpr auto kPenwickFields = BookFields(kTlyLabels);
constexpr auto kTally134Fields = BookFields(kTly4Labels);
constexpr auto kCurrencyFields =
    Sequential<3>({Str("CUR:LongName", 20), Str("CUR:ShortName", 3), Byte("CUR:Flag")});
constexpr auto kPersonFields = Sequential<1>({Str("PER:Person", 50)});
constexpr auto kPlaceFields = Sequential<1>({Str("PLA:Place", 50)});
constexpr auto kCategoryFields = Sequential<1>({Str("CAT:Category", 50)});
constexpr auto kFirmFields = Sequential<1>({Str("FIR:Firm", 50)});
constexpr auto kPasswFields =
    Sequential<3>({Str("PAS:Name", 20), Str("PAS:Password", 10), Str("PAS:Access", 12)});
constexpr auto kTallyFields = Sequential<9>(
    {Date("TLY2:Date"), Str("TLY2:Comment", 50), Str("TLY2:Category", 20), Str("TLY2:Place", 20),
     Str("TLY2:Firm", 25), Str("TLY2:Person", 20), Real("TLY2:Cost", "COST=N(15.2)"),
     Real("TLY2:Arrival", "ARRIVAL=N(15.2)"), Str("TLY2:FlagArCost", 7)});
constexpr auto kTally133Fields = Sequential<12>(
    {Long("TLY3:Date"), Str("TLY3:Comment", 50), Str("TLY3:Category", 20), Str("TLY3:Place", 20),
     Str("TLY3:Firm", 25), Str("TLY3:Person", 20), Real("TLY3:Cost"), Real("TLY3:Arrival"),
     Str("TLY3:Currency", 3), Real("TLY3:RateCur"), Byte("TLY3:FlagCur"), Str("TLY3:FlagArCost", 7)});

// The record buffers below are declared with these same byte counts, so a change to a field size
// must update the assert and the buffer together.
static_assert(RecordBytes(kPenwickFields) == 289);
static_assert(RecordBytes(kTally134Fields) == 289);
static_assert(RecordBytes(kCurrencyFields) == 24);
static_assert(RecordBytes(kPasswFields) == 42);
static_assert(RecordBytes(kTallyFields) == 162);
static_assert(RecordBytes(kTally133Fields) == 174);

constexpr RecordLayout kPenwickLayout{RecordBytes(kPenwickFields), kPenwickFields};
constexpr RecordLayout kTally134Layout{RecordBytes(kTally134Fields), kTally134Fields};
constexpr RecordLayout kCurrencyLayout{RecordBytes(kCurrencyFields), kCurrencyFields};
// The one-field layouts give their size as a literal, equal to their single 50-byte field.
constexpr RecordLayout kPersonLayout{50, kPersonFields};
constexpr RecordLayout kPlaceLayout{50, kPlaceFields};
constexpr RecordLayout kCategoryLayout{50, kCategoryFields};
constexpr RecordLayout kFirmLayout{50, kFirmFields};
constexpr RecordLayout kPasswLayout{RecordBytes(kPasswFields), kPasswFields};
constexpr RecordLayout kTallyLayout{RecordBytes(kTallyFields), kTallyFields};
constexpr RecordLayout kTally133Layout{RecordBytes(kTally133Fields), kTally133Fields};

// Key components (field numbers; all ascend).
constexpr int32_t kBookPrimary[] = {tly::kDate,  tly::kFlagArCost, tly::kCategory,
                                    tly::kPlace, tly::kFirm,       tly::kPerson};
constexpr int32_t kBookDate[] = {tly::kDate};
constexpr int32_t kBookCategory[] = {tly::kCategory};
constexpr int32_t kBookPlace[] = {tly::kPlace};
constexpr int32_t kBookFirm[] = {tly::kFirm};
constexpr int32_t kBookPerson[] = {tly::kPerson};
constexpr int32_t kBookArrival[] = {tly::kArrival};
constexpr int32_t kBookCost[] = {tly::kCost};
// Orders by currency code, then by currency flag.
constexpr int32_t kBookFlagCur[] = {tly::kCurrency, tly::kFlagCur};
constexpr int32_t kCurShortName[] = {cur::kShortName};
constexpr int32_t kCurShortNameFlag[] = {cur::kShortName, cur::kFlag};
// The single field of PERSON, PLACE, CATEGORY and FIRM.
constexpr int32_t kFirstField[] = {1};
constexpr int32_t kPasNamePassword[] = {pas::kName, pas::kPassword};

// Duplicates allowed, case ignored. kUniqueNoCase is the same without kKeyDup, so its key values
// must be unique.
constexpr uint32_t kDupNoCase = files::kKeyDup | files::kKeyNoCase;
constexpr uint32_t kUniqueNoCase = files::kKeyNoCase;

// The nine keys of a transaction file, with the labels of its version.
template <size_t N>
constexpr std::array<KeyDecl, 9> BookKeys(FileDecl* file, const std::array<std::string_view, N>& labels) {
  // A label list of any other length fails to compile.
  static_assert(N == 9);
  // The order must match tly::Key, whose values index this list.
  return {{
      {{}, labels[0], kDupNoCase, kBookPrimary, file},
      {{}, labels[1], kDupNoCase, kBookDate, file},
      {{}, labels[2], kDupNoCase, kBookCategory, file},
      {{}, labels[3], kDupNoCase, kBookPlace, file},
      {{}, labels[4], kDupNoCase, kBookFirm, file},
      {{}, labels[5], kDupNoCase, kBookPerson, file},
      {{}, labels[6], kDupNoCase, kBookArrival, file},
      {{}, labels[7], kDupNoCase, kBookCost, file},
      {{}, labels[8], kDupNoCase, kBookFlagCur, file},
  }};
}

constexpr std::array<std::string_view, 9> kTlyKeyLabels = {
    "TLY:PRIMARY",    "TLY:KEY_DATE",    "TLY:KEY_CATEGORY", "TLY:KEY_PLACE",  "TLY:KEY_FIRM",
    "TLY:KEY_PERSON", "TLY:KEY_ARRIVAL", "TLY:KEY_COST",     "TLY:KEY_FLAGCUR"};
constexpr std::array<std::string_view, 9> kTly3KeyLabels = {
    "TLY3:PRIMARY",    "TLY3:KEY_DATE",    "TLY3:KEY_CATEGORY", "TLY3:KEY_PLACE",  "TLY3:KEY_FIRM",
    "TLY3:KEY_PERSON", "TLY3:KEY_ARRIVAL", "TLY3:KEY_COST",     "TLY3:KEY_FLAGCUR"};
// The 1.34 file cut its key labels to nine characters after the prefix.
constexpr std::array<std::string_view, 9> kTly4KeyLabels = {
    "TLY4:PRIMARY",   "TLY4:KEY_DATE",  "TLY4:KEY_CATEG", "TLY4:KEY_PLACE", "TLY4:KEY_FIRM",
    "TLY4:KEY_PERSO", "TLY4:KEY_ARRIV", "TLY4:KEY_COST",  "TLY4:KEY_FLAGC"};

// PASSW's owner is this fixed text. The assert holds it at the 8 characters used by the TextRef
// below and by PasswOwner().
constexpr char kPasswOwner[] = "Qv7mR2kX";
static_assert(sizeof kPasswOwner - 1 == 8);

// Record buffers.
uint8_t penwick_record[289];
// Each buffer holds one record of its file, sized to its layout's byte count; FieldData points
// into these.
uint8_t currency_record[24];
uint8_t person_record[50];
uint8_t place_record[50];
uint8_t category_record[50];
uint8_t firm_record[50];
uint8_t passw_record[42];
uint8_t tally_record[162];
uint8_t tally133_record[174];
uint8_t tally134_record[289];

// The book files read their owner from GLO:Encrypt at every open.
constexpr uint32_t kBookFileAttrs = files::kFileEncrypt | files::kFileCreate | files::kFileReclaim;
// Book files fix their name and driver string but not their owner. PASSW, whose owner is constant
// text, fixes all three.
constexpr uint32_t kBookFixed = files::kNameFixed | files::kDriverStringFixed;
constexpr uint32_t kAllFixed = files::kNameFixed | files::kOwnerFixed | files::kDriverStringFixed;
// The reference spans glo.encrypt's whole array, not the length of its text.
const TextRef kEncryptOwner{glo.encrypt, sizeof glo.encrypt};

// Declared here so the key arrays below can take each file's address, while each FileDecl in turn
// takes a span over its keys.
extern FileDecl penwick_file, currency_file, person_file, place_file, category_file, firm_file, passw_file,
    tally_file, tally133_file, tally134_file;

std::array<KeyDecl, 9> penwick_keys = BookKeys(&penwick_file, kTlyKeyLabels);
std::array<KeyDecl, 2> currency_keys = {{
    {{}, "CUR:CURRENCY", kDupNoCase, kCurShortName, &currency_file},
    {{}, "CUR:CURFLAG", kUniqueNoCase, kCurShortNameFlag, &currency_file},
}};
std::array<KeyDecl, 1> person_keys = {{{{}, "PER:PER", kUniqueNoCase, kFirstField, &person_file}}};
std::array<KeyDecl, 1> place_keys = {{{{}, "PLA:PLA", kUniqueNoCase, kFirstField, &place_file}}};
std::array<KeyDecl, 1> category_keys = {{{{}, "CAT:CAT", kUniqueNoCase, kFirstField, &category_file}}};
std::array<KeyDecl, 1> firm_keys = {{{{}, "FIR:FIR", kUniqueNoCase, kFirstField, &firm_file}}};
std::array<KeyDecl, 1> passw_keys = {
    {{{}, "PAS:PASSW", files::kKeyOpt | files::kKeyNoCase, kPasNamePassword, &passw_file}}};
std::array<KeyDecl, 9> tally133_keys = BookKeys(&tally133_file, kTly3KeyLabels);
std::array<KeyDecl, 9> tally134_keys = BookKeys(&tally134_file, kTly4KeyLabels);

FileDecl MakeFile(files::DriverEntry entry, TextRef name, std::string_view label, TextRef owner,
                  uint32_t attributes, uint8_t* record, const RecordLayout* layout, std::span<KeyDecl> keys,
                  uint32_t fixed) {
  FileDecl file;
  file.entry = entry;
  file.name = name;
  file.label = label;
  file.owner = owner;
  file.attributes = attributes;
  file.record = record;
  file.layout = layout;
  file.keys = keys;
  file.fixed = fixed;
  return file;
}

// The book files start with an empty name; SetDataFolder later sets it to the folder path plus the
// label.
FileDecl penwick_file = MakeFile(files::Dat21Entry, {}, "PENWICK", kEncryptOwner, kBookFileAttrs,
                                 penwick_record, &kPenwickLayout, penwick_keys, kBookFixed);
FileDecl currency_file = MakeFile(files::Dat21Entry, {}, "CURRENCY", kEncryptOwner, kBookFileAttrs,
                                  currency_record, &kCurrencyLayout, currency_keys, kBookFixed);
FileDecl person_file = MakeFile(files::Dat21Entry, {}, "PERSON", kEncryptOwner, kBookFileAttrs, person_record,
                                &kPersonLayout, person_keys, kBookFixed);
FileDecl place_file = MakeFile(files::Dat21Entry, {}, "PLACE", kEncryptOwner, kBookFileAttrs, place_record,
                               &kPlaceLayout, place_keys, kBookFixed);
FileDecl category_file = MakeFile(files::Dat21Entry, {}, "CATEGORY", kEncryptOwner, kBookFileAttrs,
                                  category_record, &kCategoryLayout, category_keys, kBookFixed);
FileDecl firm_file = MakeFile(files::Dat21Entry, {}, "FIRM", kEncryptOwner, kBookFileAttrs, firm_record,
                              &kFirmLayout, firm_keys, kBookFixed);
FileDecl passw_file =
    MakeFile(files::Dat21Entry, {}, "PASSW", {kPasswOwner, 8}, files::kFileEncrypt | files::kFileCreate,
             passw_record, &kPasswLayout, passw_keys, kAllFixed);
// TALLY uses the dBase driver and has no keys; its name is glo.tally_name.
FileDecl tally_file =
    MakeFile(files::DbaseEntry, {glo.tally_name, sizeof glo.tally_name}, "TALLY", {}, files::kFileReclaim, tally_record,
             &kTallyLayout, {}, files::kOwnerFixed | files::kDriverStringFixed);
FileDecl tally133_file = MakeFile(files::Dat21Entry, {glo.tally133_name, sizeof glo.tally133_name},
                                  "TALLY133", {}, files::kFileReclaim, tally133_record, &kTally133Layout,
                                  tally133_keys, files::kOwnerFixed | files::kDriverStringFixed);
FileDecl tally134_file = MakeFile(files::Dat21Entry, {glo.tally134_name, sizeof glo.tally134_name},
                                  "TALLY134", {}, files::kFileReclaim, tally134_record, &kTally134Layout,
                                  tally134_keys, files::kOwnerFixed | files::kDriverStringFixed);

// TALLY is absent, so FindLayout never yields the dBase layout. The names must be lowercase ASCII,
// because only the searched name is folded.
constexpr NamedLayout kNamedLayouts[] = {
    {"penwick", PenwickFile}, {"currency", CurrencyFile}, {"person", PersonFile},
    {"place", PlaceFile},     {"category", CategoryFile}, {"firm", FirmFile},
    {"passw", PasswFile},     {"tally133", Tally133File}, {"tally134", Tally134File},
};

// Folds only a's A..Z to lowercase and compares b as is. Example: "PassW" matches "passw" but not
// "PASSW".
bool SameAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

FileDecl& PenwickFile() { return penwick_file; }
FileDecl& CurrencyFile() { return currency_file; }
FileDecl& PersonFile() { return person_file; }
FileDecl& PlaceFile() { return place_file; }
FileDecl& CategoryFile() { return category_file; }
FileDecl& FirmFile() { return firm_file; }
FileDecl& PasswFile() { return passw_file; }
FileDecl& TallyFile() { return tally_file; }
FileDecl& Tally133File() { return tally133_file; }
FileDecl& Tally134File() { return tally134_file; }

// field_number must be a field of the layout, since the result of Field is dereferenced.
const FieldDecl& FieldOf(const FileDecl& file, int field_number) { return *file.layout->Field(field_number); }

// Example: cur::kFlag (3) gives currency_record + 23.
uint8_t* FieldData(FileDecl& file, int field_number) {
  return file.record + FieldOf(file, field_number).offset;
}

std::string_view PasswOwner() { return {kPasswOwner, 8}; }

std::span<const NamedLayout> NamedLayouts() { return kNamedLayouts; }

// Searches the table in order; the first name that matches wins.
FileDecl* FindLayout(std::string_view name) {
  for (const NamedLayout& layout : kNamedLayouts) {
    if (SameAsciiNoCase(name, layout.name)) return &layout.file();
  }
  return nullptr;
}

}  // namespace pw::app
