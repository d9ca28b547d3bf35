// quoril info: what an index file's header says and what a walk of its tree
// finds, read from the file alone (no table needed, any file accepted); for
// several files one after the other, and for a folder its index files, each
// with the table it belongs to (cli/folder_scan.h).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/index_report.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/folder_scan.h"
#include "cli/json.h"
#include "cli/text.h"

namespace cli {

namespace {

// Inspects index files by path alone and prints each report as text or JSON. The arguments are
// first expanded to a flat list, in which a folder is replaced by the index files its scan found,
// and the files are then described in turn. Text is printed at once, while JSON objects are
// collected in a string that Run owns and prints at the end. A library error on one file becomes a
// message and an exit code, and the highest code of all files is the command's.
constexpr const char* kUsage = R"(Describes an index file: the fields and flags of its header, the lock
protocol that programs sharing it use ("many readers": readers share the
index, one writer at a time; "exclusive": one program at a time), and from a
walk of its tree and free list the pages, depth, keys and any problem found. The
file is read on its own, without its table, and is never changed; a damaged
file is described, not refused. Texts of the header are shown as CP1252
unless --codepage says otherwise. Exit 0 when the file is sound, 1 when
problems were found (a damaged or truncated file, or one that is no index,
such as a table given by mistake) or the file does not exist.

Several files are described one after the other (with --json: one array of
the objects); the exit code is the worst of theirs, and a file that cannot
be read does not stop the others. A folder stands for its index files
(.ntx), each with the table of the folder it belongs to (as 'check FOLDER'
pairs them: a "table" line, or the JSON key table, null with the key
unpaired saying why when none fits).

Examples:
  quoril info byname.ntx

  quoril info byname.ntx --json

  quoril info *.ntx

  quoril info data/
)";

constexpr std::string_view kTableExtension = ".dbf";

struct Args {
  std::vector<std::string> indexes;  // index files and folders
  bool json = false;
};

// Each item is quoted and escaped by JsonString, with a comma before all but the first; an empty
// list gives "[]".
std::string JsonList(const std::vector<std::string>& items) {
  std::string json = "[";
  for (size_t i = 0; i < items.size(); ++i) json += (i > 0 ? "," : "") + JsonString(items[i]);
  return json + "]";
}

const char* Bool(bool b) { return b ? "true" : "false"; }

// The lock protocol that programs sharing the file use.
const char* LockProtocol(const quoril::IndexReport& r) { return r.manyReaders ? "many readers" : "exclusive"; }

// Raw takes text that is already JSON, such as a list or true, while String is for plain text. The
// expressions and the order name are bytes in the file's code page, so they pass through the codec
// first.
JsonObject ReportJson(const quoril::IndexReport& r, const TextCodec& codec) {
  JsonObject object;
  object.Number("flags", r.flags)
      .Raw("flag_names", JsonList(quoril::FlagNames(r.flags)))
      .String("lock_protocol", LockProtocol(r))
      .Number("change_count", r.changeCount)
      .Number("root", r.root)
      .Number("free_list", r.freeList)
      .Number("item_size", r.itemSize)
      .Number("key_len", r.keyLen)
      .Number("key_dec", r.keyDec)
      .Number("max_keys", r.maxKeys)
      .Number("half_keys", r.halfKeys)
      .Raw("geometry_splits", Bool(r.geometrySplits))
      .String("key_expr", codec.ToUtf8(r.keyExpr))
      .Raw("unique", Bool(r.unique))
      .Raw("descending", Bool(r.descending))
      .String("for_expr", codec.ToUtf8(r.forExpr))
      .String("order_name", codec.ToUtf8(r.orderName))
      .Number("file_size", r.fileSize)
      .Number("pages", r.pages)
      .Number("tree_pages", r.treePages)
      .Number("free_pages", r.freePages)
      .Number("depth", r.depth)
      .Number("keys", r.keys)
      .Raw("problems", JsonList(r.problems));
  return object;
}

void PrintText(const quoril::IndexReport& r, const TextCodec& codec) {
  std::string names;
  // The comma goes before each name but the first, told by names still being empty.
  for (const std::string& n : quoril::FlagNames(r.flags)) names += (names.empty() ? "" : ", ") + n;
  fmt::print("index:         {}\n", r.path);
  fmt::print("file size:     {} bytes ({} pages)\n", r.fileSize, r.pages);
  fmt::print("flags:         0x{:04X} ({})\n", r.flags, names);
  fmt::print("lock protocol: {}\n", LockProtocol(r));
  fmt::print("change count:  {}\n", r.changeCount);
  fmt::print("root:          {}\n", r.root);
  fmt::print("free list:     {}\n", r.freeList);
  fmt::print("key:           {} (length {}, decimals {})\n", codec.ToUtf8(r.keyExpr), r.keyLen, r.keyDec);
  // An empty condition is shown as "(none)" here, whereas the JSON form gives an empty string.
  fmt::print("for:           {}\n", r.forExpr.empty() ? "(none)" : codec.ToUtf8(r.forExpr));
  fmt::print("order name:    {}\n", r.orderName.empty() ? "(none)" : codec.ToUtf8(r.orderName));
  fmt::print("unique:        {}\n", r.unique ? "yes" : "no");
  fmt::print("descending:    {}\n", r.descending ? "yes" : "no");
  fmt::print("page geometry: entry {} bytes, {} keys at most, {} at least{}\n", r.itemSize, r.maxKeys,
             r.halfKeys, r.geometrySplits ? "" : " (cannot be split: read, never changed)");
  fmt::print("tree:          {} pages, depth {}, {} keys; {} free pages\n", r.treePages, r.depth, r.keys,
             r.freePages);
  if (r.problems.empty()) {
    fmt::print("problems:      none\n");
    return;
  }
  // The figure is the report's own count, not the length of the list printed below it.
  fmt::print("problems:      {}\n", r.problemCount);
  for (const std::string& p : r.problems) fmt::print("  {}\n", p);
}

bool LooksLikeTable(const std::string& path) {
  // Without this test a path shorter than the extension would make the subtraction wrap around,
  // and substr would throw.
  if (path.size() < kTableExtension.size()) return false;
  // For "people.DBF" the last 4 of 10 characters are compared, and case does not matter.
  return EqualsIgnoringCase(std::string_view(path).substr(path.size() - kTableExtension.size()), kTableExtension);
}

// One file to describe; from a folder, with the table it belongs to.
struct Described {
  std::string path;
  bool inFolder = false;
  std::string table;  // in a folder: the table paired with it, "" for none
  std::string why;    // in a folder: why it was paired with none
};

// Keeps the order of the arguments and merges nothing, so a file named twice is described twice.
// The list is complete before the first description starts; a folder without index files therefore
// ends the command with no output for the other arguments.
std::vector<Described> FilesOf(const Args& args, Context& context) {
  std::vector<Described> files;
  for (const std::string& path : args.indexes) {
    if (!IsFolder(path)) {
      files.push_back(Described{path, false, "", ""});
      continue;
    }
    const FolderScan scan = ScanFolder(context, path);
    if (scan.indexes.empty()) ThrowNotFound(fmt::format("{}: no index files (.ntx) in this folder", path));
    for (const FolderIndex& index : scan.indexes) files.push_back(Described{index.path, true, index.table, index.why});
  }
  return files;
}

// Describes one file; returns its exit code.
int Describe(const Described& file, const TextCodec& codec, bool json, std::string* pJson) {
  quoril::IndexReport report;
  try {
    // Damage found in the file comes back in report.problems; an exception means that there is no
    // report at all. It is turned into an exit code here so that the loop in Run goes on to the
    // next file.
    report = quoril::InspectIndexFile(file.path);
  } catch (const quoril::Error& e) {
    PrintMessage(e.what());
    return ExitCodeOf(e);
  }
  if (json) {
    JsonObject object = ReportJson(report, codec);
    if (file.inFolder) {
      // The key table is present for each file from a folder, null when unpaired, and absent for a
      // file named directly. The key unpaired appears only beside a null.
      object.Raw("table", file.table.empty() ? "null" : JsonString(file.table));
      if (file.table.empty()) object.String("unpaired", codec.ToUtf8(file.why));
    }
    *pJson += (pJson->size() > 1 ? "," : "") + object.Text();
  } else {
    PrintText(report, codec);
    if (file.inFolder) {
      fmt::print("table:         {}\n", file.table.empty() ? "(none: " + codec.ToUtf8(file.why) + ")" : file.table);
    }
  }
  // Problems do not change what was printed above; they add a message and turn the exit code from
  // success to kExitNotFound, the code a missing file shares.
  if (report.problems.empty()) return kExitOk;
  PrintMessage(fmt::format("{}: {} found{}", file.path,
                           report.problemCount == 1 ? std::string("1 problem")
                                                    : fmt::format("{} problems", report.problemCount),
                           LooksLikeTable(file.path) ? " (it looks like a table; info describes index files)" : ""));
  return kExitNotFound;
}

int Run(const Args& args, Context& context) {
  const TextCodec codec(context.options.codePage);
  const std::vector<Described> files = FilesOf(args, context);
  // One file named on its own is one JSON object; several, or a folder's, an array.
  const bool single = files.size() == 1 && !files.front().inFolder;
  // Starts with the bracket, so a length of 1 means that no object has been added yet. Describe
  // uses this to decide on the comma, and the print below to see whether there is anything to
  // show.
  std::string json = "[";
  int exit = kExitOk;
  for (size_t i = 0; i < files.size(); ++i) {
    // A blank line between text reports; in JSON mode nothing is printed inside the loop.
    if (!args.json && i > 0) fmt::print("\n");
    // The larger code wins, so a later sound file cannot hide an earlier failure.
    exit = std::max(exit, Describe(files[i], codec, args.json, &json));
  }
  // For a single file the opening bracket is cut off again: "[{...}" prints as "{...}". Two files
  // give "[{...},{...}]". A single file that could not be read prints nothing, while several that
  // all failed still give a valid "[]".
  if (args.json && !(single && json.size() == 1)) fmt::print("{}\n", single ? json.substr(1) : json + "]");
  return exit;
}

}  // namespace

Command AddInfoCommand(CLI::App& app) {
  // Shared with the handler, because the parser fills the fields only after this function has
  // returned.
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddSubcommand(app, "info", "describe an index file and walk its tree", kUsage);
  sub->add_option("indexes", args->indexes, "index files, or folders of them")->required();
  sub->add_flag("--json", args->json, "one JSON object");
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
