// quoril check: a table, its memo file and its indexes checked for damage,
// each index against the table's records (api/index_check.h). Without
// --repair nothing is ever written: the table is opened read-only, shared
// unless --exclusive, and lenient, so that a damaged table is checked rather
// than refused. With --repair the table is opened for writing (exclusive, or
// shared with --shared) and mended first, when exclusive, then checked
// again (a count change changes what the indexes must hold); then each
// index found damaged is rebuilt from the records (under its write lock on
// a shared table) and checked again, unless the table's header is damaged
// (its records may then be read from the wrong bytes). The report shows
// each file as it is after the repair, with what the repair did and the
// copies of the records it took in, cut or changed. An index whose lock
// another program holds is not checked, and the run ends with exit 3: the
// check could not be made, which is no finding about the file. The indexes
// are checked together, in one read of the table, with a progress line on
// a terminal.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "api/index_check.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/folder_scan.h"
#include "cli/json.h"
#include "cli/progress.h"
#include "cli/table_access.h"

namespace cli {

namespace {

constexpr const char* kUsage = R"(Checks a table and the index files given after it. The table: its record
count against the file's length, field bytes that are no value of their type,
and its memo file (references past its end, memos that two records share,
memos without their end mark, a next free block that would overwrite memos).
Each index: its tree and free list, then, when the tree is sound, every entry
against the records: each record whose FOR condition holds must have its key
exactly once under its record number (a unique index: one entry for each
distinct key; a key whose entry went with a record that took another key is
a UniqueGap, which reindex fills), and no entry may name a record that does
not exist, has another key or lies outside the condition; key bytes are
compared exactly, zero bytes included. An index file that cannot be opened
at all (missing, a folder, no index header) is one CannotOpen finding, and
the files after it are still checked. An index whose lock
another program holds (or that it has open without sharing) is not checked:
its line says so, the files after it are still checked, and the exit code
is 3.

One summary line per file, its findings under it (at most 1000 listed; the
counts cover all). Nothing is written: the table and the indexes are opened
read-only and shared (--exclusive: exclusive), and the indexes' read locks
are held while they are checked (all of them at once: the table is read
once for every index). On a terminal a progress line shows on stderr. Exit 0 when every file is sound, 1 when any
problem was found, 3 when a file could not be checked for a lock. A memo
file's next free block behind its end (what a writer stopped between a memo
and the memo header leaves; new memos go to the end all the same) is a note,
no problem. The JSON keys: files (path, kind, sound, items, compared, total,
counts: kind and count, findings and notes: kind, record, page, words,
locked: why it was not checked, and with --repair repaired, and for the
table repairs: kind, record, repaired, words, copies: record, change,
deleted, fields: name, text, memoBlock, memoUnread) and sound.

--repair opens the table exclusive and mends it first, where its files say
what is right: the count is made again from the file's length (whole
records past it that start as records do are taken in; bytes that do not,
and a partial last record, are cut off), memo references past the memo
file's end are blanked, and a next free block that does not follow the memos
is set to the memo file's end. A copy of each record taken in, cut or
changed is shown under its repair ("record 4 (restored): NAME=..."), so
that nothing goes unseen. Nothing is cut, taken in or changed in the records
unless the header proves where they lie (its size agrees with the field
descriptors, its record size is their sum): the repair then says "damaged
header: ..." and the file keeps every byte.
Bad field bytes, a damaged header, memos that two records share or that have
no end, and a missing memo file are left as they are, and said so. The table
is then checked again, and each index found damaged is rebuilt from the
records and checked again (not while the table's header is damaged); a sound
index is not touched. With
--shared the table is opened shared and left as it is (each rebuild under the
index's write lock). An index whose header cannot be read cannot be rebuilt:
it stays reported (recreate it with 'quoril index'). Exit 0 when every file
is sound after the repairs, 1 when problems remain, 3 when a lock held
elsewhere kept a file from being checked or rebuilt.

A folder instead of the table checks every table in it (.dbf) with the
index files (.ntx) that belong to it, each table as above: an index belongs
to the table whose fields its key expression and FOR condition name (both
must evaluate against them). When several tables fit, the one whose fields
give the key the width its header stores wins, then the one whose name the
index's name starts with ("people" for "people_name.ntx"); when that leaves
more than one, the index is ambiguous. An index paired with no table is
listed as "not paired", with why; the exit code is then 1. Exit 0 only when
every table and index of the folder is sound. A table given where an index
is expected is refused (exit 2): check takes one table at a time.

Examples:
  quoril check people.dbf byname.ntx bycity.ntx

  quoril check data/

  quoril check people.dbf byname.ntx --json

  quoril check people.dbf byname.ntx --repair
)";

// Why --shared leaves the table as it is.
constexpr const char* kSharedTable = "the table is shared: run without --shared to repair it";
// Why an index is not rebuilt beside a damaged table header.
constexpr const char* kHeaderDamaged =
    "the table's header is damaged (TableHeader): an index built from its records could be built from the "
    "wrong bytes; mend the header first";

struct Args {
  std::string table;
  std::vector<std::string> indexes;
  bool json = false;
  bool repair = false;
};

// What the check of one file found.
struct Checked {
  const char* kind;  // "table" or "index"
  quoril::CheckReport report;
  bool repaired = false;     // the index was rebuilt, or the table mended in part at least, and checked again
  std::string repairFailed;  // why a rebuild could not be done ("" when none was tried or it worked)
  std::vector<quoril::TableRepair> repairs;  // the table: what --repair did about each finding
  std::string locked;        // why the index was not checked: a lock another program holds
  bool lockStopped = false;  // a lock held elsewhere kept the check or the rebuild from being made
};

// A lock, or a file open elsewhere without sharing: the check could not be
// made, which says nothing about the file.
bool HeldElsewhere(const quoril::Error& e) {
  return e.Kind() == quoril::ErrorKind::kLocked || e.Kind() == quoril::ErrorKind::kInUse;
}

// Rebuilds a damaged index and checks it again.
void Repair(quoril::Table& table, const std::string& index, Checked* checked) {
  try {
    table.OpenIndex(index);
    table.Reindex();
    table.CloseIndexes();
  } catch (const quoril::Error& e) {
    checked->repairFailed = e.what();
    checked->lockStopped = HeldElsewhere(e);
    if (table.IndexCount() != 0) table.CloseIndexes();
    return;
  }
  checked->repaired = true;
  checked->report = quoril::CheckIndex(table, index);
}

// Checks the table; with --repair mends what can be mended and checks it
// again. A shared table is only told why it was not repaired.
Checked CheckTableFile(const Args& args, quoril::Table& table) {
  Checked checked{"table", quoril::CheckTable(table), false, "", {}, "", false};
  if (!args.repair || (checked.report.Sound() && checked.report.notes.empty())) return checked;
  if (table.Shared()) {
    for (const auto& [kind, n] : checked.report.counts) {
      checked.repairs.push_back(quoril::TableRepair{kind, 0, false, kSharedTable, {}});
    }
    return checked;
  }
  checked.repairs = quoril::RepairTable(table, checked.report);
  checked.repaired = std::any_of(checked.repairs.begin(), checked.repairs.end(),
                                 [](const quoril::TableRepair& r) { return r.repaired; });
  checked.report = quoril::CheckTable(table);
  return checked;
}

// The check of one index file; one that cannot be opened at all is a
// finding of its own, and one whose lock is held elsewhere is not checked,
// so that the files after it are still checked.
Checked IndexChecked(const std::string& index, quoril::IndexCheck result) {
  Checked checked{"index", std::move(result.report), false, "", {}, "", false};
  checked.report.path = index;
  if (!result.error) return checked;
  if (HeldElsewhere(*result.error)) {
    checked.locked = result.error->what();
    checked.lockStopped = true;
  } else {
    checked.report.Add(quoril::CheckFinding{"CannotOpen", 0, 0, result.error->what()});
  }
  return checked;
}

// Every index checked in one read of the table, with a progress line on a
// terminal: the bar for the whole work, the count for the records it
// amounts to (the read of the table, then its comparison with each index).
std::vector<quoril::IndexCheck> CheckAllIndexes(const Args& args, quoril::Table& table) {
  std::optional<Progress> progress;
  const std::vector<std::filesystem::path> paths(args.indexes.begin(), args.indexes.end());
  const double records = table.RecCount();
  return quoril::CheckIndexes(table, paths, [&](uint64_t done, uint64_t total) {
    if (!progress) progress.emplace("checking", total);
    progress->Update(done, total == 0 ? 0 : static_cast<uint64_t>(records * static_cast<double>(done) / total));
  });
}

std::vector<Checked> CheckFiles(const Args& args, quoril::Table& table) {
  std::vector<Checked> checked;
  checked.push_back(CheckTableFile(args, table));
  const bool headerDamaged = checked.front().report.counts.count("TableHeader") != 0;
  std::vector<quoril::IndexCheck> results = CheckAllIndexes(args, table);
  for (size_t i = 0; i < args.indexes.size(); ++i) {
    const std::string& index = args.indexes[i];
    checked.push_back(IndexChecked(index, std::move(results[i])));
    Checked& c = checked.back();
    if (!args.repair || !c.locked.empty() || c.report.Sound()) continue;
    if (headerDamaged) {
      c.repairFailed = kHeaderDamaged;
    } else {
      Repair(table, index, &c);
    }
  }
  return checked;
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::string Summary(const Checked& c) {
  const quoril::CheckReport& r = c.report;
  std::string what = c.kind == std::string_view("table") ? Plural(r.items, "record", "records")
                                                          : Plural(r.items, "key", "keys");
  if (c.kind == std::string_view("index") && !r.compared) what = "not compared with the table";
  if (c.repaired) what += c.kind == std::string_view("table") ? ", repaired" : ", rebuilt";
  if (r.Sound()) return fmt::format("{}: sound ({})", r.path, what);
  std::string kinds;
  for (const auto& [kind, n] : r.counts) kinds += fmt::format("{}{} {}", kinds.empty() ? "" : ", ", n, kind);
  return fmt::format("{}: {} ({}): {}", r.path, Plural(r.total, "problem", "problems"), what, kinds);
}

// One field of a record copy: NAME="text", the text cut as messages cut it.
std::string FieldText(const quoril::FieldCopy& f, const TextCodec& codec) {
  if (f.memoUnread) return fmt::format("{}=(memo block {}, unreadable)", f.name, f.memoBlock);
  return f.name + "=" + Readable(JsonString(codec.ToUtf8(f.text)));
}

// "record 4 (cut): NAME="Dora" AMOUNT="4.00" ..."
std::string CopyText(const quoril::RecordCopy& copy, const TextCodec& codec) {
  std::string line = fmt::format("record {} ({}{}):", copy.record, copy.change, copy.deleted ? ", deleted" : "");
  for (const quoril::FieldCopy& f : copy.fields) line += " " + FieldText(f, codec);
  return line;
}

void PrintText(const std::vector<Checked>& checked, const TextCodec& codec) {
  for (const Checked& c : checked) {
    if (!c.locked.empty()) {
      fmt::print("{}: not checked: {}\n", c.report.path, codec.ToUtf8(c.locked));
      continue;
    }
    fmt::print("{}\n", Summary(c));
    for (const quoril::CheckFinding& f : c.report.findings) fmt::print("  {}: {}\n", f.kind, codec.ToUtf8(f.words));
    for (const quoril::CheckFinding& n : c.report.notes) fmt::print("  note: {}: {}\n", n.kind, codec.ToUtf8(n.words));
    if (!c.repairFailed.empty()) fmt::print("  not rebuilt: {}\n", codec.ToUtf8(c.repairFailed));
    const uint64_t unlisted = c.report.total - c.report.findings.size();
    if (unlisted > 0) fmt::print("  ... and {} more\n", unlisted);
    for (const quoril::TableRepair& r : c.repairs) {
      fmt::print("  {}: {}: {}\n", r.repaired ? "repaired" : "not repaired", r.kind, codec.ToUtf8(r.words));
      for (const quoril::RecordCopy& copy : r.copies) fmt::print("    {}\n", CopyText(copy, codec));
    }
  }
}

std::string CopiesJson(const std::vector<quoril::RecordCopy>& copies, const TextCodec& codec) {
  std::string json = "[";
  for (const quoril::RecordCopy& copy : copies) {
    std::string fields = "[";
    for (const quoril::FieldCopy& f : copy.fields) {
      JsonObject field;
      field.String("name", f.name).String("text", codec.ToUtf8(f.text));
      if (f.memoBlock != 0) field.Number("memoBlock", f.memoBlock);
      if (f.memoUnread) field.Raw("memoUnread", "true");
      fields += (fields.size() > 1 ? "," : "") + field.Text();
    }
    json += (json.size() > 1 ? "," : "") + JsonObject()
                                                .Number("record", copy.record)
                                                .String("change", copy.change)
                                                .Raw("deleted", copy.deleted ? "true" : "false")
                                                .Raw("fields", fields + "]")
                                                .Text();
  }
  return json + "]";
}

std::string RepairsJson(const std::vector<quoril::TableRepair>& repairs, const TextCodec& codec) {
  std::string json = "[";
  for (const quoril::TableRepair& r : repairs) {
    json += (json.size() > 1 ? "," : "") + JsonObject()
                                                .String("kind", r.kind)
                                                .Number("record", r.record)
                                                .Raw("repaired", r.repaired ? "true" : "false")
                                                .String("words", codec.ToUtf8(r.words))
                                                .Raw("copies", CopiesJson(r.copies, codec))
                                                .Text();
  }
  return json + "]";
}

std::string FindingsJson(const std::vector<quoril::CheckFinding>& findings, const TextCodec& codec) {
  std::string json = "[";
  for (size_t i = 0; i < findings.size(); ++i) {
    const quoril::CheckFinding& f = findings[i];
    json += (i > 0 ? "," : "") + JsonObject()
                                     .String("kind", f.kind)
                                     .Number("record", f.record)
                                     .Number("page", f.page)
                                     .String("words", codec.ToUtf8(f.words))
                                     .Text();
  }
  return json + "]";
}

// One file of the report as a JSON object (more members may follow).
JsonObject FileJson(const Checked& c, const TextCodec& codec, bool repair) {
  const quoril::CheckReport& r = c.report;
  std::string counts = "[";
  for (const auto& [kind, n] : r.counts)
    counts += (counts.size() > 1 ? "," : "") + JsonObject().String("kind", kind).Number("count", n).Text();
  const bool fileSound = r.Sound() && c.locked.empty();
  JsonObject file;
  file.String("path", r.path)
      .String("kind", c.kind)
      .Raw("sound", fileSound ? "true" : "false")
      .Number("items", r.items)
      .Raw("compared", r.compared ? "true" : "false")
      .Number("total", r.total)
      .Raw("counts", counts + "]")
      .Raw("findings", FindingsJson(r.findings, codec))
      .Raw("notes", FindingsJson(r.notes, codec));
  if (!c.locked.empty()) file.String("locked", codec.ToUtf8(c.locked));
  if (repair) file.Raw("repaired", c.repaired ? "true" : "false");
  if (repair && c.kind == std::string_view("table")) file.Raw("repairs", RepairsJson(c.repairs, codec));
  return file;
}

void PrintJson(const std::vector<Checked>& checked, const TextCodec& codec, bool sound, bool repair) {
  std::string files = "[";
  for (size_t i = 0; i < checked.size(); ++i) files += (i > 0 ? "," : "") + FileJson(checked[i], codec, repair).Text();
  fmt::print("{}\n", JsonObject().Raw("files", files + "]").Raw("sound", sound ? "true" : "false").Text());
}

// A table given where an index is expected would be reported as a damaged
// index: refused before anything is opened.
void RefuseTables(const Args& args) {
  for (const std::string& index : args.indexes) {
    if (!HasTableExtension(index)) continue;
    ThrowUsage(fmt::format("{} is a table, not an index file: check takes one table, then its index files "
                           "('quoril check {}' checks that table; 'quoril check FOLDER' checks every table of a "
                           "folder with its indexes)",
                           index, index));
  }
}

// What the check of one table and its indexes found, the files closed again.
struct TableRun {
  std::vector<Checked> checked;
  TextCodec codec;
};

TableRun CheckTableAndIndexes(const Args& args, Context& context) {
  quoril::OpenOptions open;
  open.shared = args.repair ? context.options.shared : !context.options.exclusive;
  open.readOnly = !args.repair;
  if (args.repair && context.options.readOnly) ThrowUsage("--readonly: 'check --repair' changes the table and index files");
  open.lenient = true;  // what the lenient open finds is a finding of the check
  open.codePage = context.options.codePage;
  OpenedTable opened = WithCodec(context, context.runtime.Open(args.table, open));
  (void)context.runtime.TakeWarnings();
  TableRun run{CheckFiles(args, *opened.table), opened.codec};
  opened.table->Close();
  return run;
}

bool AllSound(const std::vector<Checked>& checked) {
  return std::all_of(checked.begin(), checked.end(),
                     [](const Checked& c) { return c.report.Sound() && c.locked.empty(); });
}

int ExitOf(const std::vector<Checked>& checked) {
  const bool lockStopped =
      std::any_of(checked.begin(), checked.end(), [](const Checked& c) { return c.lockStopped; });
  if (lockStopped) return kExitFailure;
  return AllSound(checked) ? kExitOk : kExitNotFound;
}

// Every table of a folder checked with the index files paired with it, then
// the index files paired with none.
int RunFolder(const Args& args, Context& context) {
  if (!args.indexes.empty()) {
    ThrowUsage(fmt::format("{} is a folder: its tables and indexes are found in it, so no index files may follow it",
                           args.table));
  }
  const FolderScan scan = ScanFolder(context, args.table);
  const TextCodec codec(context.options.codePage);
  int exit = kExitOk;
  std::string files = "[";
  const auto add = [&files](const std::string& json) { files += (files.size() > 1 ? "," : "") + json; };
  for (const FolderTable& table : scan.tables) {
    Args one = args;
    one.table = table.path;
    one.indexes = table.indexes;
    std::string failed;
    try {
      const TableRun run = CheckTableAndIndexes(one, context);
      exit = std::max(exit, ExitOf(run.checked));
      if (!args.json) PrintText(run.checked, run.codec);
      for (const Checked& c : run.checked) {
        JsonObject file = FileJson(c, run.codec, args.repair);
        if (c.kind == std::string_view("index")) file.String("table", table.path);
        add(file.Text());
      }
      continue;
    } catch (const quoril::Error& e) {
      exit = std::max(exit, static_cast<int>(ExitCodeOf(e)));
      failed = e.what();
    } catch (const CommandError& e) {
      exit = std::max(exit, static_cast<int>(e.Code()));
      failed = e.what();
    }
    if (!args.json) fmt::print("{}: not checked: {}\n", table.path, codec.ToUtf8(failed));
    add(JsonObject()
            .String("path", table.path)
            .String("kind", "table")
            .Raw("sound", "false")
            .String("error", codec.ToUtf8(failed))
            .Text());
  }
  std::string unpaired = "[";
  for (const FolderIndex& index : scan.indexes) {
    if (!index.table.empty()) continue;
    exit = std::max(exit, static_cast<int>(kExitNotFound));
    if (!args.json) fmt::print("{}: not paired: {}\n", index.path, codec.ToUtf8(index.why));
    unpaired += (unpaired.size() > 1 ? "," : "") +
                JsonObject().String("path", index.path).String("words", codec.ToUtf8(index.why)).Text();
  }
  if (args.json) {
    fmt::print("{}\n", JsonObject()
                           .Raw("files", files + "]")
                           .Raw("unpaired", unpaired + "]")
                           .Raw("sound", exit == kExitOk ? "true" : "false")
                           .Text());
  }
  return exit;
}

int Run(const Args& args, Context& context) {
  if (IsFolder(args.table)) return RunFolder(args, context);
  RefuseTables(args);
  const TableRun run = CheckTableAndIndexes(args, context);
  if (args.json) {
    PrintJson(run.checked, run.codec, AllSound(run.checked), args.repair);
  } else {
    PrintText(run.checked, run.codec);
  }
  return ExitOf(run.checked);
}

}  // namespace

Command AddCheckCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddSubcommand(app, "check", "check a table, its memo file and its indexes for damage", kUsage);
  sub->add_option("table", args->table, "the table, or a folder of tables and index files")->required();
  sub->add_option("indexes", args->indexes, "index files of the table");
  sub->add_flag("--json", args->json, "one JSON object");
  sub->add_flag("--repair", args->repair,
                "mend the table where its files say what is right, rebuild the indexes found damaged, check again");
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
