// quoril alter: changes a table's structure in one step, all or nothing.
// The new table (and its memo file) is built beside the old one under a
// scratch name (cli/alter_files.h), record by record in record order, each
// value of a field whose size changes converted as import converts it
// (cli/field_values.h; text by its bytes, so that no code page stands
// between); deleted records stay deleted, memo texts and the header's
// code-page byte are kept. The indexes of --index are checked against the
// new structure before a record is copied (a key or FOR condition that no
// longer evaluates refuses the change), built beside their files from the
// new table, and everything is renamed over the old files at the end. A
// refusal or failure removes every scratch file and leaves the old files
// byte for byte. The table is opened exclusive for the whole change.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/index_report.h"
#include "cli/alter_files.h"
#include "cli/alter_plan.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/field_values.h"
#include "cli/folder_scan.h"
#include "cli/table_access.h"

namespace cli {

namespace {

constexpr const char* kUsage = R"(Changes the structure of a table in one step: --add NAME:TYPE:LENGTH[:DECIMALS]
adds a field after the others (D, L and M need no length; a new field is
blank), --drop NAME removes one with its values, --rename OLD=NEW gives one
another name, --resize NAME:LENGTH[:DECIMALS] changes the size of a C, N or
F field. Each option may be given several times, or with a comma-separated
list; --drop, --rename and --resize name the fields as the table has them.

The new table is built beside the old one (NAME.new-PID.dbf, and .dbt for
its memo file), every record copied in record order: deleted records stay
deleted, memo texts and the code page are kept. A value of a resized field
is converted as import converts it; one that no longer fits (text longer
than the field, a number wider or with more decimals) refuses the whole
change, with the record named, unless --truncate: text is then cut to the
field's length and a number rounded to its decimals (a number too wide for
the field is refused all the same). The index files of --index are rebuilt
from the new table; one whose key expression or FOR condition names a field
that the change drops or renames refuses the change before any record is
copied, with the index and the field named (leave it out, then make it
again with 'quoril index'). Indexes not given keep their old keys: rebuild
them afterwards when their fields changed.

Only when everything is built are the new files renamed over the old ones
(the old ones kept as NAME.old-PID.dbf meanwhile, and put back when a rename
fails). A refusal or a failure leaves the old files byte for byte and no
new file. A kill while the new files are built leaves the NAME.new-PID files
beside the table, which is unchanged (remove them); a kill while they are
renamed (table, memo file, then indexes), a short moment, can leave the new
table beside the old memo file or indexes: the NAME.old-PID files are then
the old ones (rename them back).
The table is opened exclusive (not with --shared): no other program may
have it open during the change.

Examples:
  quoril alter people.dbf --add EMAIL:C:40 --drop FAX

  quoril alter people.dbf --rename NAME=FULLNAME --resize FULLNAME:30

  quoril alter people.dbf --resize NAME:10 --truncate --index byname.ntx,bycity.ntx
)";

// The byte of a table's header that names its code page.
constexpr long kLanguageDriverOffset = 29;

struct Args {
  std::string table;
  AlterOptions options;
  std::string indexes;
  bool truncate = false;
};

// One index of --index: what its header says, and how it is made again.
struct IndexJob {
  std::string path;
  quoril::IndexReport header;
  bool sameWidth = true;  // the key keeps its width: the old file is rebuilt; else made anew
};

std::vector<IndexJob> ReadIndexes(const std::string& list) {
  std::vector<IndexJob> jobs;
  for (const std::string& path : IndexList(list)) {
    IndexJob job{path, quoril::InspectIndexFile(path, false), true};
    if (!job.header.headerReadable || job.header.keyExpr.empty()) {
      ThrowFailure(fmt::format("{}: its header cannot be read, so it cannot be rebuilt (nothing was changed)", path));
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The first name of gone that expression uses as a field ("" for none).
std::string GoneFieldIn(const std::string& expression, const std::vector<std::string>& gone) {
  size_t i = 0;
  while (i < expression.size()) {
    const char c = expression[i];
    if (c == '"' || c == '\'') {
      const size_t end = expression.find(c, i + 1);
      i = end == std::string::npos ? expression.size() : end + 1;
      continue;
    }
    if (!IdentifierChar(c)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < expression.size() && IdentifierChar(expression[end])) ++end;
    const std::string word = expression.substr(i, end - i);
    size_t next = end;
    while (next < expression.size() && expression[next] == ' ') ++next;
    const bool call = next < expression.size() && expression[next] == '(';
    for (const std::string& name : gone) {
      if (!call && EqualsIgnoringCase(word, name)) return name;
    }
    i = end;
  }
  return "";
}

// Refuses an index whose key or FOR condition does not evaluate against the
// new, still empty table; notes whether its key keeps its width.
void CheckIndexOnNew(quoril::Table& table, const AlterPlan& plan, IndexJob* job) {
  const quoril::IndexReport& h = job->header;
  try {
    const quoril::Value key = table.Eval(h.keyExpr);
    if (!h.forExpr.empty()) (void)table.Eval(h.forExpr);
    job->sameWidth = IndexKeyWidth(key) == h.keyLen;
  } catch (const quoril::Error& e) {
    std::string gone = GoneFieldIn(h.keyExpr, plan.gone);
    const char* where = "key";
    if (gone.empty() && !h.forExpr.empty()) {
      gone = GoneFieldIn(h.forExpr, plan.gone);
      where = "FOR condition";
    }
    const std::string why = gone.empty()
                                ? fmt::format("its key or FOR condition fails on the new structure: {}", e.what())
                                : fmt::format("its {} names {}, a field the change takes away", where, gone);
    ThrowUsage(fmt::format("{}: {}; nothing was changed (leave it out of --index, then make it again with "
                           "'quoril index')",
                           job->path, why));
  }
}

std::string TrimmedRight(std::string text) {
  const size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// "C 20", "N 10.2", as the value messages show a field.
std::string Shape(const quoril::FieldInfo& f) {
  if (f.decimals == 0) return fmt::format("{} {}", f.type, f.length);
  return fmt::format("{} {}.{}", f.type, f.length, f.decimals);
}

// The value of a character field in a field of another length.
quoril::Value ResizedText(const quoril::FieldInfo& to, const quoril::Value& value, const TextCodec& codec,
                          bool truncate) {
  std::string bytes = TrimmedRight(value.text);
  if (bytes.size() > to.length) {
    if (!truncate) {
      ThrowUsage(fmt::format("{}: '{}' is longer than the field ({}); --truncate cuts it", to.name,
                             codec.ToUtf8(bytes), Shape(to)));
    }
    bytes.resize(to.length);
  }
  return quoril::Value::Text(std::move(bytes));
}

// The value of a numeric field in a field of another size.
quoril::Value ResizedNumber(const quoril::FieldInfo& from, const quoril::FieldInfo& to, const quoril::Value& value,
                            const TextCodec& codec, bool truncate) {
  if (value.kind != quoril::Value::Kind::kNumber) return value;
  try {
    return ValueOfText(to, NumberText(value.number, from.decimals), codec);
  } catch (const CommandError& e) {
    if (!truncate) throw CommandError(e.Code(), std::string(e.what()) + "; --truncate rounds it");
  }
  try {
    return ValueOfText(to, NumberText(value.number, to.decimals), codec);
  } catch (const CommandError& e) {
    throw CommandError(e.Code(), std::string(e.what()) + "; a number is not cut: give the field more length");
  }
}

// A record's value of field from as the new field to takes it.
quoril::Value Converted(const quoril::FieldInfo& from, const quoril::FieldInfo& to, const quoril::Value& value,
                        const TextCodec& codec, bool truncate) {
  if (from.length == to.length && from.decimals == to.decimals) return value;
  if (from.type == 'C') return ResizedText(to, value, codec, truncate);
  return ResizedNumber(from, to, value, codec, truncate);
}

// Copies every record of old into the new table.
void CopyRecords(quoril::Table& old, quoril::Table& target, const AlterPlan& plan, const TextCodec& codec,
                 bool truncate) {
  const std::vector<quoril::FieldInfo> from = old.Fields();
  const std::vector<quoril::FieldInfo> to = target.Fields();
  const uint32_t count = old.RecCount();
  for (uint32_t record = 1; record <= count; ++record) {
    old.GoTo(record);
    target.Append();
    try {
      for (size_t i = 0; i < plan.fields.size(); ++i) {
        const int source = plan.fields[i].source;
        if (source < 0) continue;
        target.Put(static_cast<int>(i), Converted(from[source], to[i], old.Get(source), codec, truncate));
      }
      if (old.Deleted()) target.Delete();
    } catch (const CommandError& e) {
      throw CommandError(e.Code(), fmt::format("record {}: {}; nothing was changed", record, e.what()));
    } catch (const quoril::Error& e) {
      throw CommandError(ExitCodeOf(e), fmt::format("record {}: {}; nothing was changed", record, e.what()));
    }
  }
}

// Writes the old table's code-page byte into the new (closed) table file,
// so that a header that named no code page, or one the tool cannot create,
// goes on naming the same.
void KeepLanguageDriver(const std::string& file, uint8_t languageDriver) {
  std::FILE* f = std::fopen(file.c_str(), "r+b");
  bool done = f != nullptr && std::fseek(f, kLanguageDriverOffset, SEEK_SET) == 0 &&
              std::fputc(languageDriver, f) != EOF;
  if (f != nullptr) done = std::fclose(f) == 0 && done;
  if (!done) ThrowFailure(fmt::format("{}: the code-page byte cannot be written; nothing was changed", file));
}

void KeepPermissions(const std::string& old, const std::string& made) {
  std::error_code error;
  const auto status = std::filesystem::status(old, error);
  if (!error) std::filesystem::permissions(made, status.permissions(), error);
}

// Builds each index of jobs beside its file from the new table at path.
void BuildIndexes(Context& context, const std::string& path, std::vector<IndexJob>& jobs, FileSwitch& files) {
  if (jobs.empty()) return;
  quoril::OpenOptions open;
  open.codePage = context.options.codePage;
  std::unique_ptr<quoril::Table> table = context.runtime.Open(path, open);
  for (const IndexJob& job : jobs) {
    if (job.sameWidth) continue;
    const std::string scratch = files.ScratchFor(job.path);
    files.Track(scratch, job.path);
    quoril::IndexOptions options;
    options.key = job.header.keyExpr;
    options.condition = job.header.forExpr;
    options.unique = job.header.unique;
    options.descending = job.header.descending;
    options.manyReaders = job.header.manyReaders;
    options.name = job.header.orderName;
    table->CreateIndex(scratch, options);
    table->CloseIndexes();
  }
  bool rebuild = false;
  for (const IndexJob& job : jobs) {
    if (!job.sameWidth) continue;
    const std::string scratch = files.ScratchFor(job.path);
    files.Track(scratch, job.path);
    std::error_code error;
    std::filesystem::copy_file(job.path, scratch, error);
    if (error) {
      ThrowFailure(fmt::format("{}: cannot be copied beside it: {}; nothing was changed", job.path, error.message()));
    }
    table->OpenIndex(scratch);
    rebuild = true;
  }
  if (rebuild) table->Reindex();
  table->Close();
  for (const IndexJob& job : jobs) KeepPermissions(job.path, files.ScratchFor(job.path));
}

int Run(const Args& args, Context& context) {
  if (context.options.shared) {
    ThrowUsage("--shared: alter replaces the table's files, so it needs the table exclusive; run it without --shared");
  }
  context.runtime.SetHideDeleted(false);
  OpenedTable opened = OpenTable(context, args.table, Access::kWrite);
  quoril::Table& old = *opened.table;
  const std::string tablePath = TableFilePath(args.table);
  const AlterPlan plan = PlanAlter(tablePath, old.Fields(), args.options);
  std::vector<IndexJob> jobs = ReadIndexes(args.indexes);
  std::vector<quoril::FieldDef> defs;
  for (const AlterField& f : plan.fields) defs.push_back(f.def);

  FileSwitch files;
  const std::string scratch = files.ScratchFor(tablePath);
  const std::string oldMemo = old.MemoPath();
  quoril::CreateOptions create;
  if (old.CodePageSource() == "header") create.codePage = old.CodePage();
  std::string newMemo;
  {
    files.Track(scratch, tablePath);
    std::unique_ptr<quoril::Table> target = context.runtime.Create(scratch, defs, create);
    newMemo = target->MemoPath();
    const std::string memoTarget = oldMemo.empty() ? std::filesystem::path(tablePath).replace_extension(
                                                         std::filesystem::path(newMemo).extension()).string()
                                                   : oldMemo;
    if (!newMemo.empty()) files.Track(newMemo, memoTarget);
    for (IndexJob& job : jobs) CheckIndexOnNew(*target, plan, &job);
    CopyRecords(old, *target, plan, opened.codec, args.truncate);
    target->Close();
  }
  if (!oldMemo.empty() && newMemo.empty()) files.RemoveAfter(oldMemo);
  KeepLanguageDriver(scratch, old.LanguageDriver());
  KeepPermissions(tablePath, scratch);
  if (!newMemo.empty() && !oldMemo.empty()) KeepPermissions(oldMemo, newMemo);
  BuildIndexes(context, scratch, jobs, files);
  // The old table stays open (exclusive) until the new files are in its
  // place, so that no other program opens it meanwhile.
  const uint32_t records = old.RecCount();
  files.Commit();
  old.Close();

  std::string changes;
  for (const std::string& c : plan.changes) changes += (changes.empty() ? "" : ", ") + c;
  fmt::print("altered {}: {} {}; {}{}\n", tablePath, records, records == 1 ? "record" : "records", changes,
             jobs.empty() ? "" : fmt::format("; {} {} rebuilt", jobs.size(), jobs.size() == 1 ? "index" : "indexes"));
  return kExitOk;
}

}  // namespace

Command AddAlterCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddSubcommand(app, "alter", "change a table's fields: add, drop, rename, resize", kUsage);
  sub->add_option("table", args->table, "the table file")->required();
  sub->add_option("--add", args->options.add, "a new field NAME:TYPE:LENGTH[:DECIMALS]")->delimiter(',');
  sub->add_option("--drop", args->options.drop, "a field to remove")->delimiter(',');
  sub->add_option("--rename", args->options.rename, "OLD=NEW: a field's new name")->delimiter(',');
  sub->add_option("--resize", args->options.resize, "NAME:LENGTH[:DECIMALS]: a C, N or F field's new size")
      ->delimiter(',');
  sub->add_option("--index", args->indexes, "index files to rebuild for the new structure, A.ntx,B.ntx");
  sub->add_flag("--truncate", args->truncate, "cut text that no longer fits, round numbers to the new decimals");
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
