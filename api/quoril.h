// The public C++ API of QUORIL for applications: a runtime with its
// settings, and tables opened or created through it with the index driver
// registered on their work areas.
//
// Errors reach the caller as one exception type, quoril::Error, carrying
// the general code, subcode, OS code, file name, operation and a readable
// message that says what happened first and the codes after it
// ("people.ntx: cannot open the index file: no such file (open error
// 21/1103, OS 2)"), and its Kind() for programs that sort failures; nothing
// in the API crashes on bad input or damaged files. An index that could not
// be kept up to date for a record change is an Error too ("index update
// failed"), raised by the call that changed the record, and so is memory
// that runs out (general code 31, subcode 1315), never a std::bad_alloc.
//
// Every call works through the work area's method table, so the index
// driver's overrides apply (indexes stay current, moves follow the
// controlling order). Text that the runtime hands out is copied into the
// returned values: nothing returned by the API points into the runtime.
//
// Shared tables (OpenOptions::shared): a change needs the record's lock.
// Put on a record whose lock the caller does not hold, Delete and Recall
// take the record lock for the duration of the call and commit the record
// before releasing it, so that a program can change a shared table without
// locking by hand; a record the caller locked (LockRecord, LockFile) is
// changed in the buffer and written at Commit or the next move, and keeps
// its lock. Append takes the table's append lock while it adds the record
// and leaves the new record locked until UnlockRecord, UnlockAll or Close.
// A lock that another process holds is asked for again until the lock
// timeout (RuntimeOptions::lockTimeoutMs) or as the error handler decides;
// a change that cannot get its lock throws an Error of general code 41 and
// changes nothing.
//
// Text: by default a Value's text is the table's bytes, as they stand in its
// code page. With OpenOptions::utf8 (CreateOptions::utf8) text goes in and
// out as UTF-8 and is converted with the table's code page: Get, Eval and
// Put of text, and the expression texts of Eval, SetFilter and SetRelation.
// A character the code page lacks, or text that is not UTF-8, is an Error
// and nothing is written.
//
// Threads and runtimes: the runtime's state (settings, work areas, page
// cache, error handler, lock bookkeeping) is one per process, and nothing
// in the library guards it against two threads. So there is at most one
// Runtime at a time in a process (constructing a second one while the first
// lives is an Error of general code 1, kApiSubSecondRuntime), it and
// everything opened through it are used from one thread at a time (a
// program may hand them from one thread to another between calls), and it
// must outlive the tables opened through it. A child process made by fork()
// may make a Runtime of its own; the copy of its parent's is the parent's.
//
// Relations: a move of a parent (SetRelation) only marks its children; every
// call on a child first positions it as the relation says (ancestors first),
// so its position, values, Bof and Eof are always those of the parent's
// current record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "export.h"

namespace quoril {

namespace detail {
struct TableAccess;  // the library's own reach into a Table (not installed)
struct AreaHandle;   // a table's place in the runtime: opaque, never defined here
struct AreaRef;      // the library's view of an AreaHandle (not installed)
}

// The version of the library and of the quoril tool ("0.1.0").
QUORIL_API const char* Version();

// ---- errors ----

// What a failure means for the caller, whatever its codes.
enum class ErrorKind {
  kNotFound,  // a file (or a folder on its path) does not exist
  kInvalid,   // a value, name, expression or request the caller must change:
              // malformed, of the wrong kind, too long or too wide, an unknown
              // code page, a bad field description, a change to a read-only
              // table, Pack or Zap of a shared one, an order request without
              // an open index or naming none
  kInUse,     // the file is open in another program that does not share it
  kLocked,    // another process holds a lock that was needed
  kRuntime,   // input/output, damaged files, resources and everything else
};

// Subcodes of the errors the API raises itself (general codes 1 and 33);
// callers ask Error::Is(ApiSubCode::kDecimal) or compare SubCode().
enum class ApiSubCode : uint32_t {
  kCodePage = 1401,          // general 1: a code-page name the API does not know
  kNoLanguageDriver = 1402,  // general 1: a new table's code page has no header byte
  kUnmappable = 1403,        // general 33: a character the code page lacks
  kBadUtf8 = 1404,           // general 33: text that is not UTF-8
  kKeyKind = 1405,           // general 33: a seek or scope value of another kind than the key
  kTextTooLong = 1406,       // general 34: a key or FOR text longer than an index stores (255),
                             // or an index file's path longer than 259 characters
  kReplaceIndex = 1407,      // general 24: a new index file could not replace the old one (or
                             // not durably: its folder could not be synced)
  kWalkTooLong = 1408,       // general 32: a walk in key order met more keys than its index's pages hold
  kTableExists = 1409,       // general 20: Create without CreateOptions::replace over an existing file
  kSecondRuntime = 1410,     // general 1: a Runtime while another one lives
  kDecimal = 1411,           // general 33: a decimal that is malformed or has more decimals than its
                             // field; general 34: one wider than its field
};

// The subcodes under their earlier, unscoped names, for programs written
// before ApiSubCode was scoped.
[[deprecated("use ApiSubCode::kCodePage")]] inline constexpr uint32_t kApiSubCodePage = 1401;
[[deprecated("use ApiSubCode::kNoLanguageDriver")]] inline constexpr uint32_t kApiSubNoLanguageDriver = 1402;
[[deprecated("use ApiSubCode::kUnmappable")]] inline constexpr uint32_t kApiSubUnmappable = 1403;
[[deprecated("use ApiSubCode::kBadUtf8")]] inline constexpr uint32_t kApiSubBadUtf8 = 1404;
[[deprecated("use ApiSubCode::kKeyKind")]] inline constexpr uint32_t kApiSubKeyKind = 1405;
[[deprecated("use ApiSubCode::kTextTooLong")]] inline constexpr uint32_t kApiSubTextTooLong = 1406;
[[deprecated("use ApiSubCode::kReplaceIndex")]] inline constexpr uint32_t kApiSubReplaceIndex = 1407;
[[deprecated("use ApiSubCode::kWalkTooLong")]] inline constexpr uint32_t kApiSubWalkTooLong = 1408;
[[deprecated("use ApiSubCode::kTableExists")]] inline constexpr uint32_t kApiSubTableExists = 1409;
[[deprecated("use ApiSubCode::kSecondRuntime")]] inline constexpr uint32_t kApiSubSecondRuntime = 1410;
[[deprecated("use ApiSubCode::kDecimal")]] inline constexpr uint32_t kApiSubDecimal = 1411;

// Subcodes of the order errors (general code 36), as the index driver
// raises them too.
enum OrderSubCode : uint32_t {
  kOrderSubNone = 1120,      // a seek, scope or key query without an open index
  kOrderSubPosition = 1150,  // an index number that is not open
  kOrderSubName = 1152,      // no open index has the name
};

class QUORIL_API Error : public std::runtime_error {
 public:
  // what(): the file, the detail and the OS code in words, then the codes
  // in parentheses; a failed write of an index says why and what it was
  // doing ("the disk is full while growing a.ntx for a new key"). genCode 0
  // stands for a failure without a recorded cause; the message is then the
  // detail alone.
  Error(uint32_t genCode, uint32_t subCode, uint32_t osCode, std::string fileName,
        std::string operation, std::string detail);
  uint32_t GenCode() const { return genCode_; }
  uint32_t SubCode() const { return subCode_; }
  uint32_t OsCode() const { return osCode_; }
  const std::string& FileName() const { return fileName_; }
  const std::string& Operation() const { return operation_; }
  const std::string& Detail() const { return detail_; }
  ErrorKind Kind() const;
  // Whether the subcode is code (one the API raises itself).
  bool Is(ApiSubCode code) const { return subCode_ == static_cast<uint32_t>(code); }

 private:
  uint32_t genCode_, subCode_, osCode_;
  std::string fileName_, operation_, detail_;
};

// What the error handler is asked about, and its answer.
struct ErrorReport {
  uint32_t genCode, subCode, osCode;
  std::string fileName, operation, detail;
  bool canRetry;        // the failing operation can be retried (a lock)
  uint32_t attempt;     // 1 for the first report, 2 for the first retry, ...
  uint32_t elapsedMs;   // since the first report of this failure
};
enum class Answer { kRetry, kFail };
// Called from inside the runtime: it must not call into the API. An
// exception thrown by the handler counts as kFail.
using ErrorHandler = std::function<Answer(const ErrorReport&)>;

// ---- values ----
// A field or expression value. Dates are day numbers (Julian Day Number,
// 0 = blank date); text is in the table's code page, byte for byte; a
// character field reads with its full width (blank-padded).
//
// Get gives kNull for a blank numeric field, a numeric field of asterisks
// (the overflow mark, which some programs write for a null number; then
// overflowMark is set) and an unset logical field; Put of kNull blanks the
// field (an empty text, a blank date, a blank number, an unset logical).
//
// Decimals: a number is a double, which cannot hold most decimal fractions
// (money) exactly, and Put of a double rounds it to the field's decimals
// (1.005 is stored as 1.01 in an N 10.2 field). A decimal (Value::Decimal)
// is a kNumber that also carries its exact digits in decimal: Put writes
// those digits as they are, and refuses (general code 33, ApiSubCode::kDecimal,
// Kind kInvalid) a decimal with more decimals than the field
// ("PRICE: 12.345 has more decimals than the field (N 10.2)") or one wider
// than it (general code 34). Table::GetDecimal reads an N or F field as a
// decimal of the stored digits ("12.30", "-0.5"), so that a value read can
// be written back exactly; Get gives the double alone, as it always has.
struct QUORIL_API Value {
  enum class Kind { kNull, kText, kNumber, kDate, kLogical };
  Kind kind = Kind::kNull;
  std::string text;        // kText
  double number = 0;       // kNumber
  uint32_t day = 0;        // kDate
  bool logical = false;    // kLogical
  uint32_t length = 0;     // width as the runtime reports it
  uint32_t decimals = 0;   // decimals of a number
  bool overflowMark = false;  // kNull: the numeric field held asterisks
  // kNumber: the exact digits ("-12.30": a sign, digits, a point and the
  // decimals), or "" for a plain double.
  std::string decimal;

  static Value Text(std::string s);
  static Value Number(double v);
  // A decimal from its text: an optional sign, digits, an optional point
  // and decimals ("12.34", "-0.5", ".25", "+7"); no blanks or exponent. Other
  // text is an Error of general code 33 (ApiSubCode::kDecimal).
  static Value Decimal(std::string_view text);
  // A decimal from a scaled integer: Decimal(1234, 2) is 12.34. More than
  // 18 decimals is an Error of general code 33 (ApiSubCode::kDecimal).
  static Value Decimal(int64_t scaled, uint32_t decimals);
  static Value Date(uint32_t dayNumber);
  static Value Logical(bool b);
};

// The day number of a civil date, 0 when there is no such date.
QUORIL_API uint32_t DayNumber(int year, unsigned month, unsigned day);
// "YYYY-MM-DD" of a day number; "" for 0.
QUORIL_API std::string IsoDate(uint32_t dayNumber);

struct FieldDef {
  std::string name;  // 1 to 10 characters
  char type;         // 'C', 'N', 'F', 'D', 'L', 'M'
  uint32_t length = 0;
  uint32_t decimals = 0;
};

struct FieldInfo {
  std::string name;
  char type;
  uint32_t length;
  uint32_t decimals;
};

// ---- code pages ----

// The code pages text converts to and from, by canonical name: "CP437",
// "CP850", "CP852", "CP865", "CP866", "CP1250", "CP1251", "CP1252",
// "ISO-8859-1", "UTF-8" (bytes that are UTF-8 already).
QUORIL_API std::vector<std::string> CodePageNames();

// Converts text between a code page and UTF-8. Never substitutes.
class QUORIL_API TextConverter {
 public:
  // The converter of a code-page name, in any of its usual spellings
  // ("cp850", "850", "IBM850", "windows-1252", "latin1", "utf-8"); "" is
  // CP1252, the code page of tables that name none. An unknown name is an
  // Error (general 1, ApiSubCode::kCodePage) that lists the known ones.
  explicit TextConverter(std::string_view codePage);

  std::string Name() const;  // the canonical name
  bool IsUtf8() const { return page_ == kUtf8; }

  // The UTF-8 text of bytes in the code page. Never fails.
  std::string ToUtf8(std::string_view bytes) const;
  // The bytes of UTF-8 text in the code page. A character the code page
  // lacks (ApiSubCode::kUnmappable) or text that is not UTF-8 (ApiSubCode::kBadUtf8) is
  // an Error of general code 33 whose detail begins with what ("NAME: ").
  std::string FromUtf8(std::string_view utf8, std::string_view what = "") const;

 private:
  static constexpr uint8_t kUtf8 = 0;
  uint8_t page_;  // the host's code-page number; kUtf8: bytes pass through
};

// The name of known nearest to name when name is a near miss of it (a
// letter or two wrong, missing or too many, any case), else "". For
// messages that suggest the right command, field or column.
QUORIL_API std::string NearestName(std::string_view name, const std::vector<std::string>& known);

// ---- settings ----
struct RuntimeOptions {
  uint64_t cacheBytes = 16u << 20;    // page cache capacity
  uint32_t lockTimeoutMs = 10000;     // how long the default policy retries a lock
  bool hideDeleted = false;           // skip deleted records when moving
  std::string keyConversion = "none"; // key code-page pair: "none", "cp437", "cp850"
  // Memory the sort of an index build may use; past it, sorted runs go to
  // temporary files in sortFolder ("": the system's temporary folder).
  uint64_t sortMemoryBytes = uint64_t{256} << 20;
  std::string sortFolder;
};

struct OpenOptions {
  bool shared = false;    // deny-none open with locks; else exclusive
  bool readOnly = false;
  bool lenient = false;   // read what can be read; problems become warnings
  // The caller's code page ("cp1252"); wins over the file's. A name that
  // TextConverter does not know is an Error.
  std::string codePage;
  std::string alias;      // default: the file's base name
  // Value text in and out as UTF-8 (see the top of this file). A table
  // whose code page converts to none of CodePageNames() then fails to open.
  bool utf8 = false;
};

struct CreateOptions {
  // Code page of the new table ("" = CP1252), written as the header's
  // language-driver byte. A code page without such a byte (ISO-8859-1,
  // UTF-8) is an Error of general code 1 (ApiSubCode::kNoLanguageDriver).
  std::string codePage;
  std::string alias;
  bool utf8 = false;      // as OpenOptions::utf8
  // An existing file at the path is replaced (with its memo file); without
  // it Create refuses it (an Error of general code 20, ApiSubCode::kTableExists,
  // kind kInvalid) and changes nothing.
  bool replace = false;
};

// What an open index (an order) is, as OrderInfo reports it.
struct OrderDescription {
  uint32_t number = 0;        // 1-based: OpenIndex adds the next, CreateIndex makes its index 1
  bool controlling = false;   // moves follow this order
  std::string name;           // the order's name (upper case): the file's, else its base name
  std::string file;           // the index file opened: its full path, the extension included
  std::string key;            // the key expression
  std::string condition;      // the FOR condition, "" when every record has a key
  char keyType = 'C';         // 'C', 'N', 'D' or 'L': the kind of value Seek and SetScope take
  uint32_t keyLength = 0;     // bytes of a key
  uint32_t keyDecimals = 0;   // decimals of a numeric key
  bool unique = false;        // one key per value
  bool descending = false;    // keys stored from high to low
  bool multiReader = false;   // the file's lock lets many readers in at once
  uint32_t lockOffset = 0;    // the byte the order's lock takes (the reader byte of
                              // this process for a many-readers file)
  uint32_t gateOffset = 0;    // a many-readers file's gate byte; 0 otherwise
};

// What CreateIndex builds. Only key is required.
//
// A plain index (no condition, not unique, not descending, no scan limits)
// gets a key for every record by the sorted bulk build; every other one is
// filled record by record. The scan limits (whileCondition, next, record,
// start, followOrder) make the index custom: it may lack records of the
// table, and a later Reindex, Pack or Zap fills it from every record.
struct IndexOptions {
  std::string key;             // the key expression ("UPPER(NAME)+DTOS(BORN)")
  std::string condition;       // FOR: only records for which it holds get a key
  std::string whileCondition;  // WHILE: the scan ends at the first record where it is false
  bool unique = false;         // one key per distinct value (the first record's)
  bool descending = false;     // keys stored from high to low
  // The order name stored in the file (at most 13 characters; a longer one
  // is cut). Without one the index is named after its file's base name.
  std::string name;
  uint32_t next = 0;    // at most this many records are scanned (0: no limit)
  uint32_t record = 0;  // only this record is scanned (with next: the scan starts there)
  uint32_t start = 0;   // the scan starts at this record (0: the first)
  // The scan follows the controlling index's key order, from its first key
  // (or from start or record), instead of record order; the indexes open
  // before stay open. Needs an open index.
  bool followOrder = false;
  // Called every progressEvery records scanned with the count so far (a
  // multiple of progressEvery). Returning false ends the scan of an index
  // filled record by record (the keys added so far stay); the sorted build
  // of a plain index always completes. An exception thrown by the callback
  // ends the build and is rethrown by CreateIndex: the creation failed.
  std::function<bool(uint64_t records)> progress;
  uint32_t progressEvery = 1000;  // 0 counts as 1
  // An existing regular file that holds no index is replaced too (else it
  // is refused). A symbolic link, folder, FIFO or device is refused always.
  bool replaceAnyFile = false;
  // The new file uses the many-readers lock protocol (header flag 0x20):
  // programs that share it read at the same time, and a writer waits for
  // the readers of the moment. Without it the file is locked whole by each
  // reader or writer in turn. Every program that shares the file follows
  // what its header says; rebuilds keep it.
  bool manyReaders = false;
};

// How Seek looks for its key:
//   table.Seek(key);                                  // the first equal key
//   table.Seek(key, {.soft = true});                  // or the first above it
//   table.Seek(key, {.last = true});                  // the last equal key
struct SeekOptions {
  bool soft = false;  // no equal key: go to the first key above it (not to the end)
  bool last = false;  // go to the last of the equal keys rather than the first
};

struct SortKey {
  std::string field;
  bool descending = false;
  bool caseInsensitive = false;
};

class Runtime;
class Batch;

// One open table in a work area. Every call throws Error on failure.
class QUORIL_API Table {
 public:
  ~Table();  // closes the table; errors on close are lost (call Close to see them)
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Commits, closes the table and frees its work area. Afterwards every
  // call but Path and Close fails. A second Close does nothing.
  void Close();

  // description
  const std::string& Path() const;
  std::string Alias() const;
  std::string CodePage() const;        // "cp1252", "" when unknown
  std::string CodePageSource() const;  // "header", "cpg", "caller", "none"
  uint8_t LanguageDriver() const;      // header byte 29 as read or written
  bool Utf8() const;                   // opened with OpenOptions::utf8
  std::string MemoPath() const;        // "" when the table has no memo file
  bool Shared() const;
  bool ReadOnly() const;
  std::vector<FieldInfo> Fields() const;
  int FieldIndex(std::string_view name) const;  // 0-based, -1 when unknown
  uint32_t RecordSize() const;
  uint32_t HeaderSize() const;
  std::string LastUpdate() const;  // YYYY-MM-DD from the header
  std::vector<std::string> Warnings() const;  // a lenient open's findings

  // position: with an index open, GoTop, GoBottom and Skip follow the
  // controlling order and keep inside its scopes; records hidden by the
  // filter (or by RuntimeOptions::hideDeleted) are passed over.
  void GoTop();
  void GoBottom();
  void GoTo(uint32_t recNo);  // 0 or past the last record: the end position
  void Skip(int32_t count = 1);
  bool Bof() const;
  bool Eof() const;
  uint32_t RecNo() const;
  uint32_t RecCount() const;

  // ---- moving in key order (the controlling order) ----
  // Seek and SetScope need an open index (else an Error of general code 36,
  // kOrderSubNone, Kind kInvalid). Their values are of
  // the key's kind (OrderDescription::keyType: text, number, date, logical;
  // another kind is an Error of general code 33, ApiSubCode::kKeyKind), and text
  // follows the rules of Put (UTF-8 with OpenOptions::utf8). Text shorter
  // than the key compares as a prefix.

  // Goes to the first record whose key equals value, or with soft, when
  // none does, to the first one whose key is above it; with last, to the
  // last of the equal keys. Returns whether an equal key was found. Not
  // found (and not soft), or nothing above it: the end position.
  bool Seek(const Value& value, SeekOptions options = {});
  [[deprecated("use Seek(value, SeekOptions{.soft = ..., .last = ...})")]]
  bool Seek(const Value& value, bool soft, bool last = false);
  bool Found() const;  // what the last Seek returned
  // Limits the controlling order to the keys from top to bottom (each a
  // prefix when shorter than the key); a kNull side has no limit. Moves,
  // KeyCount and KeyNumber then see only those keys.
  void SetScope(const Value& top, const Value& bottom);
  void ClearScope();
  // The keys inside the scopes (the visible records when records are
  // hidden). Without an index: RecCount(). Leaves the position as it was.
  uint32_t KeyCount();
  // The current record's position in the controlling order, counted from
  // the top scope: 1 for the first key; 0 at the end position or outside
  // the scopes. Without an index: RecNo().
  uint32_t KeyNumber();

  // Range loops in key order (record order without an index), from the
  // top (the top scope), or from the bottom backward with reverse:
  //   for (quoril::Table& rec : table.InOrder()) ... rec.Get("NAME") ...
  //   std::count_if(range.begin(), range.end(), [](quoril::Table& rec) { ... });
  // The iterator is an input iterator (single pass) whose operator* yields
  // the table itself, standing on the record of the step. begin() goes to
  // the top (the bottom); each ++ is a Skip; the loop ends at either end.
  // The table is the cursor that every iterator of the range shares: ++ on
  // one moves them all, so a copy kept from before a ++ no longer means
  // its record (use RecNo() to remember one), and moving the table inside
  // the loop moves the loop. An iterator equals end() once the walk is
  // off either end; std::find_if leaves the table on the record found. The
  // table must outlive the range and its iterators. A walk in key order
  // meets at most as many records as the index file's pages can hold keys;
  // one that meets more has gone round a damaged tree (pages that share
  // their children) and stops with an Error of general code 32
  // (ApiSubCode::kWalkTooLong) naming the index file.
  class RecordRange;
  RecordRange InOrder(bool reverse = false);

  // the current record; fields by 0-based index or by name (an unknown
  // name is an Error of general code 1). The text of a character field
  // comes without the blanks that pad it to the field's width (a memo's
  // text as stored); RawText gives the field as the record stores it.
  Value Get(int field) const;
  Value Get(std::string_view field) const;
  // An N or F field as Get gives it, and for a number its stored digits in
  // Value::decimal as well (see Value). Another type of field is an Error
  // of general code 33 (ApiSubCode::kDecimal).
  Value GetDecimal(int field) const;
  Value GetDecimal(std::string_view field) const;
  // The field's bytes as the record holds them, padding included, as text
  // (through the code page with OpenOptions::utf8), whatever the type.
  std::string RawText(int field) const;
  std::string RawText(std::string_view field) const;
  // Writes into the record buffer; a value that the field cannot hold (too
  // long, too wide, another kind, a character the code page lacks) is an
  // Error and nothing is cut.
  void Put(int field, const Value& value);
  void Put(std::string_view field, const Value& value);
  bool Deleted() const;
  void Append();
  void Delete();
  void Recall();
  // Writes a changed record and updates every open index. A commit that
  // cannot have an index's lock or key is refused whole: nothing is
  // written and the change is dropped, so the caller makes it again.
  void Commit();
  void Flush();   // commits and asks the system to put the files on disk

  // shared access (exclusive tables: every lock succeeds at once). A lock
  // that another process holds is asked for again until the lock timeout
  // runs out, or, with an error handler installed, while the handler
  // answers kRetry (its reports say canRetry, general code 41); then the
  // call answers false. Record number 0 stands for the current record.
  bool LockRecord(uint32_t recNo);
  void UnlockRecord(uint32_t recNo);
  bool LockFile();  // releases the record locks first
  void UnlockAll();

  // expressions, filters, relations (expression text in the table's code
  // page, or UTF-8 with OpenOptions::utf8)
  Value Eval(std::string_view expression);
  // Moves pass over records for which the condition is false.
  void SetFilter(std::string_view expression);
  void ClearFilter();
  // Each move of this table positions child on the record the expression
  // names (a record number, or a key of child's controlling index).
  void SetRelation(Table& child, std::string_view expression);
  void ClearRelations();
  // How the comparisons of the expressions that Eval, SetFilter and
  // SetRelation compile from then on treat text. Off (the default): the
  // left operand is cut to the right one's length, so NAME = "Ly" holds for
  // "Lyon" and NAME = "" for every name. On: both count whole, trailing
  // blanks ignored, so NAME = "Lyon" holds for "Lyon" and "Lyon  " only.
  // == is byte-for-byte either way. Index keys and FOR conditions keep the
  // default: an index means what it meant when it was built.
  void SetExactCompare(bool exact) { exactCompare_ = exact; }
  bool ExactCompare() const { return exactCompare_; }

  // whole-table operations (Pack and Zap need an exclusive table); both
  // then rebuild every open index as Reindex does. When that rebuild fails,
  // the table stays packed (emptied), its index files stay as they were,
  // which no longer match it, and are closed; the Error says so.
  void Pack();
  void Zap();
  // Writes the records, in the order of keys, into a new table at
  // targetPath (the table itself is unchanged).
  void Sort(const std::filesystem::path& targetPath, const std::vector<SortKey>& keys);

  // indexes (orders): every open index is kept current as records change
  // Opens the index file at path (".ntx" added when the name has none) as
  // the next order; the first one opened controls the table. An index this
  // table has open already is an Error (Kind kInvalid); one that another
  // table of this program holds is refused as "open already in this program
  // by the table ..." (Kind kInUse).
  void OpenIndex(const std::filesystem::path& path);
  // Creates the index file at path (".ntx" added when the name has none)
  // with the keys that options admit, and makes it index 1 and the
  // controlling one, the table on its first key. The indexes open before
  // stay open after it, numbered from 2 in their order (one on the same file
  // is not opened again). An expression that does not compile, a key or FOR
  // text over 255 characters, a path over 259, or a scan that follows the
  // order without an open index is an Error, and no file is created.
  // An existing file is replaced whole or not at all, and only when it is
  // an index file (or IndexOptions::replaceAnyFile is set) and neither a
  // symbolic link nor a folder, FIFO or device (else an Error of general
  // code 1, Kind kInvalid, and nothing changes). It must not be open in
  // another program (else the Error of a file that cannot be created, Kind
  // kInUse; one that this program holds says "open already in this
  // program"), and its folder must take a new file: the new index is built
  // into a temporary file beside it (NAME.XXXXXX.tmp), which takes the old
  // file's permissions and replaces it only once complete.
  // A creation that fails (an Error, or the progress callback's exception)
  // leaves no new file and an existing one as it was, byte for byte, with
  // the indexes open before open again and the controlling one as it was.
  void CreateIndex(const std::filesystem::path& path, const IndexOptions& options);
  // Rebuilds every open index from the table's records (as Pack and Zap do),
  // leaving the indexes open as they were (numbers, controlling index,
  // scopes) and the table on its first key. Each index is rebuilt into a
  // temporary file beside it (NAME.XXXXXX.tmp) that replaces it only once
  // complete (a symbolic link stays, and the file it leads to is replaced):
  // a rebuild that fails leaves every index file as it was, byte for byte,
  // open as before, and no temporary file. On an exclusive table an index
  // that another program has open is refused (the Error of a file that
  // cannot be created, Kind kInUse). On a shared table every index's write
  // lock is held meanwhile (other programs wait), and the complete new
  // index is written into the old file, which grows first: a full disk
  // leaves it as it was.
  // progress as IndexOptions::progress, counting the records scanned for
  // all the indexes together.
  void Reindex(const std::function<bool(uint64_t records)>& progress = {}, uint32_t progressEvery = 1000);
  uint32_t IndexCount() const;
  // Closes every open index (a pending change of the record reaches them
  // first); the table then moves in record order.
  void CloseIndexes();
  // Chooses the controlling order: index n (1-based, as OrderDescription::number) or the last
  // one opened under that name. The record stays current; the scopes of
  // every index are cleared. Order 0 (record order) while indexes are open,
  // an index that is not open, or while LockIndex holds a lock, is an Error
  // of general code 36 (kOrderSubPosition, kOrderSubName; Kind kInvalid).
  void SetOrder(uint32_t n);
  void SetOrder(std::string_view name);
  uint32_t Order() const;  // the controlling index's number, 0 when none is open
  // The description of index n (0: the controlling one) or of the last one
  // opened under that name; errors as SetOrder.
  OrderDescription OrderInfo(uint32_t n = 0) const;
  OrderDescription OrderInfo(std::string_view name) const;
  // Holds the read or the write lock of open index n (1-based) until
  // UnlockIndex: other programs that share the file then wait. Only on a
  // shared table; false when the lock could not be had. IndexLock holds
  // one for a scope.
  bool LockIndex(uint32_t n, bool write);
  void UnlockIndex(uint32_t n, bool write);


 private:
  friend class Runtime;
  friend class Batch;
  friend struct detail::TableAccess;
  class ChangeLock;
  Table(Runtime& runtime, detail::AreaRef area, std::string path, bool utf8);
  std::string TextIn(std::string_view text, std::string_view what) const;
  std::string TextOut(std::string text) const;
  void Check(int32_t status, std::string_view operation) const;
  // The table's place in the runtime after the start of a call (closed: an
  // Error), and as it stands (null once closed).
  detail::AreaRef OpenArea(std::string_view operation) const;
  detail::AreaRef Area() const;
  uint32_t FieldNumber(std::string_view field, std::string_view operation) const;
  void PutBlank(uint32_t fieldNumber);
  void PutDecimal(uint32_t fieldNumber, const Value& value);
  bool TakeLock(uint32_t method, uint32_t recNo, std::string_view operation);
  // Orders: numbered as the driver numbers them (api/orders.cpp), which
  // alone knows them: the files of the open orders, 1, 2, ..., and the
  // controlling one (0: none open).
  std::vector<std::string> IndexFiles() const;
  uint32_t OrderCount() const;
  uint32_t Controlling() const;
  uint32_t ResolveOrder(uint32_t n, std::string_view operation) const;
  uint32_t ResolveOrder(std::string_view name, std::string_view operation) const;
  void Focus(uint32_t n);
  // CreateIndex's steps (api/index_create.cpp).
  class OrderRequest;
  void BuildOrder(const std::string& file, OrderRequest& request);
  std::string CloseNewOrder(const std::string& built);
  std::string RestoreIndexes(const std::vector<std::string>& before, uint32_t beforeFocus);
  void ReopenIndexes(const std::vector<std::string>& files);
  // The rebuild of every open index beside its file, after rewrite (the
  // table's own Pack or Zap; empty for Reindex) (api/index_rebuild.cpp).
  void RebuildBeside(std::string_view operation, const std::function<void()>& rewrite,
                     const std::function<bool(uint64_t records)>& progress, uint32_t progressEvery);
  void RebuildFiles(const std::vector<std::string>& files, const std::function<bool(uint64_t records)>& progress,
                    uint32_t progressEvery, std::string_view operation);
  void RebuildShared(const std::function<bool(uint64_t records)>& progress, uint32_t progressEvery,
                     std::string_view operation);
  void RequireIndex(std::string_view operation) const;
  void RequireIndexable(std::string_view operation) const;
  // The most keys the controlling index's file can hold (api/key_order.cpp);
  // 0 without an index.
  uint64_t KeysIndexCanHold() const;
  Runtime& runtime_;
  detail::AreaHandle* area_;  // null once closed
  std::string path_;
  std::optional<TextConverter> utf8_;  // set: Value text is UTF-8, converted here
  uint32_t heldIndexLocks_ = 0;        // LockIndex calls not yet undone by UnlockIndex
  std::string noIndexes_;              // why no index can be opened or created here ("" when one can)
  bool exactCompare_ = false;          // SetExactCompare
  mutable std::optional<Error> keptFailure_;  // a Batch's failure that the next call throws
};

// The range of Table::InOrder (see there). Its iterator's operator* is the
// table, standing on the record of the step.
class QUORIL_API Table::RecordRange {
 public:
  class QUORIL_API Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Table;
    using difference_type = std::ptrdiff_t;
    using pointer = Table*;
    using reference = Table&;

    Iterator() = default;  // equals end()
    Table& operator*() const { return *table_; }
    Table* operator->() const { return table_; }
    Iterator& operator++();
    // The walk moves on; a single-pass iterator has no old position to give back.
    void operator++(int) { ++*this; }
    bool operator==(const Iterator& other) const { return table_ == other.table_; }
    bool operator!=(const Iterator& other) const { return table_ != other.table_; }

   private:
    friend class RecordRange;
    Iterator(Table* table, bool reverse) : table_(table), reverse_(reverse) {}
    void EndWhenOff();
    void CountRecord();
    Table* table_ = nullptr;  // null: the end
    bool reverse_ = false;
    uint64_t met_ = 0;    // records the walk has stood on
    uint64_t limit_ = 0;  // most keys the index can hold (KeysIndexCanHold); 0: record order, no limit
  };
  Iterator begin();
  Iterator end() { return Iterator(nullptr, reverse_); }

 private:
  friend class Table;
  RecordRange(Table& table, bool reverse) : table_(table), reverse_(reverse) {}
  Table& table_;
  bool reverse_;
};

// ---- batches ----
// A scope in which an exclusive table writes its records in large writes
// instead of one write per commit, as bulk loads want:
//   quoril::Batch batch(*table);
//   ... Append, Put, GoTo, Commit ...
//   batch.Finish();
// Inside it every commit (Commit, and the moves and Append that commit)
// keeps the record in memory; the records held are written together once
// they reach 1 MiB, at Finish, and before Flush, Close, Pack and Sort.
// Everything else is as outside a batch: moves, Get and the indexes see
// every change at once, and each commit updates the open indexes.
//
// What a kill costs: a process killed inside a batch loses the records
// committed since the batch last wrote (at most 1 MiB of them), while the
// open indexes may already hold their keys (as they may hold keys of
// records that a writer killed before its Flush did not count yet). The
// table file stays sound; `quoril check` names the keys without records,
// and Reindex (or `quoril reindex`) mends the indexes.
//
// A write of the held records that fails (a full disk) loses them: the
// appended ones are not in the table, the changed ones keep the values the
// file holds, and the Error, thrown by the call that wrote (the commit that
// filled the batch, Finish, Flush, Close...), names them; the open indexes
// may then hold their keys: Reindex mends them.
//
// Only on a table opened exclusive and writable: else the constructor
// throws an Error (general 37, or 39 for a read-only table).
class QUORIL_API Batch {
 public:
  explicit Batch(Table& table);
  // Without Finish: writes what is held all the same, and a failure is
  // thrown by the table's next call (or Close) instead.
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  // Commits the current record, writes the held records and ends the
  // batch (ended also when it throws). A second Finish does nothing.
  void Finish();

 private:
  Table* table_;  // null once finished
};

// Holds the lock of a record of a shared table for a scope:
//   { quoril::RecordLock lock(table, recNo); table.Put(...); }
// The constructor locks record recNo (0: the current record) as LockRecord
// does, and throws an Error of general code 41 (Kind kLocked) when another
// process holds it past the lock timeout. When the guard goes (scope exit,
// an exception), the record is committed (a change in its buffer written)
// and unlocked, as UnlockRecord does; what fails there is lost, so call
// Release to see it. The table must outlive the guard.
class QUORIL_API RecordLock {
 public:
  explicit RecordLock(Table& table, uint32_t recNo = 0);
  ~RecordLock();
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;
  RecordLock(RecordLock&& other) noexcept;
  RecordLock& operator=(RecordLock&&) = delete;

  uint32_t RecNo() const { return recNo_; }  // the record held; 0 once released
  // Commits and unlocks now; throws what fails. A second Release does nothing.
  void Release();

 private:
  Table* table_;
  uint32_t recNo_;
};

enum class IndexLockMode { kRead, kWrite };

// Holds the read or the write lock of open index n of a shared table for a
// scope, as LockIndex does (other programs that share the file wait):
//   { quoril::IndexLock hold(table, 1, quoril::IndexLockMode::kRead); ... }
// The constructor throws an Error of general code 41 (Kind kLocked) when
// the lock could not be had, and the Errors of LockIndex. The guard's end
// (scope exit, an exception) undoes it as UnlockIndex does; what fails there
// is lost, so call Release to see it. The table must outlive the guard.
class QUORIL_API IndexLock {
 public:
  IndexLock(Table& table, uint32_t n, IndexLockMode mode);
  ~IndexLock();
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;
  IndexLock(IndexLock&& other) noexcept;
  IndexLock& operator=(IndexLock&&) = delete;

  // Unlocks now; throws what fails. A second Release does nothing.
  void Release();

 private:
  Table* table_;
  uint32_t n_;  // 0 once released
  IndexLockMode mode_;
};

class QUORIL_API Runtime {
 public:
  // Applies the options to the runtime's settings. A second Runtime while
  // one lives is an Error (see the top of this file).
  explicit Runtime(const RuntimeOptions& options = {});
  ~Runtime();  // restores the default error policy and settings; a new Runtime may follow
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Opens the table at path (".dbf" added when it has no extension), in a
  // new work area under the alias given or the file's base name. A table
  // whose version the index driver does not serve (level 4: 0x04, 0x8B)
  // opens without it: its records can be read and changed, but OpenIndex
  // and CreateIndex on it are an Error of general code 42.
  // A table this program has open already (through this Runtime, under any
  // name) is refused, when one of the two opens is exclusive, as "open
  // already in this program" (Kind kInUse), not as another program's.
  std::unique_ptr<Table> Open(const std::filesystem::path& path, const OpenOptions& options = {});
  // Creates the table and leaves it open, exclusive, at the end position.
  // An existing file is replaced only with CreateOptions::replace. A bad
  // field description is an Error of general code 20 and creates nothing.
  std::unique_ptr<Table> Create(const std::filesystem::path& path, const std::vector<FieldDef>& fields,
                                const CreateOptions& options = {});

  void SetErrorHandler(ErrorHandler handler);  // empty: the default policy
  void SetHideDeleted(bool hide);
  void SetLockTimeoutMs(uint32_t ms);
  // The warnings recorded since the last call (lenient opens), oldest first.
  std::vector<std::string> TakeWarnings();

  // Throws the recorded error when status is not 0 (or an index update failed).
  [[deprecated("an internal of the library; calls of the API throw their own Errors")]]
  void Check(int32_t status, std::string_view operation) const;

 private:
  friend class Table;
  // The tables open through this Runtime, so that a second open of one of
  // their files is told apart from another program's.
  std::vector<const Table*> tables_;
  // The Error of a file held without sharing (status failed with it) when
  // a table of this program holds it; else nothing.
  void RefuseHeldHere(const Error& failed, std::string_view operation) const;
};

}  // namespace quoril
