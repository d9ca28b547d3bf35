// quoril check: a table, its memo file and its indexes checked for damage,
// each index against the table's records (api/index_check.h). Without
// --repair nothing is ever written: the table is opened read-only, shared
// unless --exclusive, and lenient, so that a damaged table is checked rather
// than refused. With --repair the table is opened for writing (exclusive, or
// shared with --shared), each index found damaged is rebuilt from the
// records (under its write lock on a shared table) and checked again; the
// report then shows each index as it is after the repair.
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/index_check.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/json.h"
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
distinct key), and no entry may name a record that does not exist, has
another key or lies outside the condition.

One summary line per file, its findings under it (at most 1000 listed; the
counts cover all). Nothing is written: the table and the indexes are opened
read-only and shared (--exclusive: exclusive), and each index's read lock is
held while it is checked. Exit 0 when every file is sound, 1 when any
problem was found. The JSON keys: files (path, kind, sound, items, compared,
total, counts: kind and count, findings: kind, record, page, words, and with
--repair repaired) and sound.

--repair rebuilds each index found damaged from the table's records and
checks it again; a sound index is not touched, and the table itself is not
changed. The table is then opened exclusive (--shared: shared, each rebuild
under the index's write lock). An index whose header cannot be read cannot be
rebuilt: it stays reported (recreate it with 'quoril index'). Exit 0 when
every file is sound after the repairs.

Examples:
  quoril check people.dbf byname.ntx bycity.ntx

  quoril check people.dbf byname.ntx --json

  quoril check people.dbf byname.ntx --repair
)";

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
  bool repaired = false;     // the index was rebuilt and checked again
  std::string repairFailed;  // why a rebuild could not be done ("" when none was tried or it worked)
};

// Rebuilds a damaged index and checks it again.
void Repair(quoril::Table& table, const std::string& index, Checked* checked) {
  try {
    table.OpenIndex(index);
    table.Reindex();
    table.CloseIndexes();
  } catch (const quoril::Error& e) {
    checked->repairFailed = e.what();
    if (table.IndexCount() != 0) table.CloseIndexes();
    return;
  }
  checked->repaired = true;
  checked->report = quoril::CheckIndex(table, index);
}

std::vector<Checked> CheckFiles(const Args& args, quoril::Table& table) {
  std::vector<Checked> checked;
  checked.push_back(Checked{"table", quoril::CheckTable(table), false, ""});
  for (const std::string& index : args.indexes) {
    checked.push_back(Checked{"index", quoril::CheckIndex(table, index), false, ""});
    if (args.repair && !checked.back().report.Sound()) Repair(table, index, &checked.back());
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
  if (c.repaired) what += ", rebuilt";
  if (r.Sound()) return fmt::format("{}: sound ({})", r.path, what);
  std::string kinds;
  for (const auto& [kind, n] : r.counts) kinds += fmt::format("{}{} {}", kinds.empty() ? "" : ", ", n, kind);
  return fmt::format("{}: {} ({}): {}", r.path, Plural(r.total, "problem", "problems"), what, kinds);
}

void PrintText(const std::vector<Checked>& checked, const TextCodec& codec) {
  for (const Checked& c : checked) {
    fmt::print("{}\n", Summary(c));
    for (const quoril::CheckFinding& f : c.report.findings) fmt::print("  {}: {}\n", f.kind, codec.ToUtf8(f.words));
    if (!c.repairFailed.empty()) fmt::print("  not rebuilt: {}\n", codec.ToUtf8(c.repairFailed));
    const uint64_t unlisted = c.report.total - c.report.findings.size();
    if (unlisted > 0) fmt::print("  ... and {} more\n", unlisted);
  }
}

std::string FindingsJson(const quoril::CheckReport& r, const TextCodec& codec) {
  std::string json = "[";
  for (size_t i = 0; i < r.findings.size(); ++i) {
    const quoril::CheckFinding& f = r.findings[i];
    json += (i > 0 ? "," : "") + JsonObject()
                                     .String("kind", f.kind)
                                     .Number("record", f.record)
                                     .Number("page", f.page)
                                     .String("words", codec.ToUtf8(f.words))
                                     .Text();
  }
  return json + "]";
}

void PrintJson(const std::vector<Checked>& checked, const TextCodec& codec, bool sound, bool repair) {
  std::string files = "[";
  for (size_t i = 0; i < checked.size(); ++i) {
    const quoril::CheckReport& r = checked[i].report;
    std::string counts = "[";
    for (const auto& [kind, n] : r.counts)
      counts += (counts.size() > 1 ? "," : "") + JsonObject().String("kind", kind).Number("count", n).Text();
    JsonObject file;
    file.String("path", r.path)
                                      .String("kind", checked[i].kind)
                                      .Raw("sound", r.Sound() ? "true" : "false")
                                      .Number("items", r.items)
                                      .Raw("compared", r.compared ? "true" : "false")
                                      .Number("total", r.total)
                                      .Raw("counts", counts + "]")
        .Raw("findings", FindingsJson(r, codec));
    if (repair) file.Raw("repaired", checked[i].repaired ? "true" : "false");
    files += (i > 0 ? "," : "") + file.Text();
  }
  fmt::print("{}\n", JsonObject().Raw("files", files + "]").Raw("sound", sound ? "true" : "false").Text());
}

int Run(const Args& args, Context& context) {
  quoril::OpenOptions open;
  open.shared = args.repair ? context.options.shared : !context.options.exclusive;
  open.readOnly = !args.repair;
  if (args.repair && context.options.readOnly) ThrowUsage("--readonly: 'check --repair' changes index files");
  open.lenient = true;  // what the lenient open finds is a finding of the check
  open.codePage = context.options.codePage;
  OpenedTable opened = WithCodec(context, context.runtime.Open(args.table, open));
  (void)context.runtime.TakeWarnings();
  const std::vector<Checked> checked = CheckFiles(args, *opened.table);
  bool sound = true;
  for (const Checked& c : checked) sound = sound && c.report.Sound();
  if (args.json) {
    PrintJson(checked, opened.codec, sound, args.repair);
  } else {
    PrintText(checked, opened.codec);
  }
  opened.table->Close();
  return sound ? kExitOk : kExitNotFound;
}

}  // namespace

Command AddCheckCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddSubcommand(app, "check", "check a table, its memo file and its indexes for damage", kUsage);
  sub->add_option("table", args->table, "the table")->required();
  sub->add_option("indexes", args->indexes, "index files of the table");
  sub->add_flag("--json", args->json, "one JSON object");
  sub->add_flag("--repair", args->repair, "rebuild the indexes found damaged and check them again");
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
