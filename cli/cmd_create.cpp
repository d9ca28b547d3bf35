// quoril create: makes an empty table from a field list.
#include <memory>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/field_list.h"
#include "cli/table_access.h"

namespace cli {

namespace {

// Raw text handed to AddSubcommand as it stands. The default code page and the refused ones named
// here restate behavior that lives elsewhere, so a change there has to be repeated in this text by
// hand.
constexpr const char* kUsage = R"(Creates an empty table (and its .dbt memo file when a field has type M).

Fields: NAME:TYPE[:LENGTH[:DECIMALS]], comma-separated. Types:
  C character (length 1..65534)   N numeric (length 1..20, decimals)
  F float (as N)                  D date (8)   L logical (1)   M memo (10)
The table's code page is --codepage (default CP1252), written into the header
as its language-driver byte: CP437 0x01, CP850 0x02, CP1252 0x03, CP852 0x64,
CP866 0x65, CP865 0x66, CP1250 0xC8, CP1251 0xC9. ISO-8859-1 and UTF-8 have no
such byte and are refused. 'quoril stat' shows the byte. An existing table is
kept unless --force is given.

Examples:
  quoril create people.dbf --fields "NAME:C:20,AMOUNT:N:10:2,BORN:D,ACTIVE:L,NOTES:M"

  quoril --codepage cp850 create dos.dbf --fields "NAME:C:20"
)";

struct Args {
  std::string table;
  std::string fields;
  bool force = false;
};

// ParseFieldDefs and CheckReplace come before Create, so when either throws, Create is not
// reached.
int Run(const Args& args, Context& context) {
  const std::vector<quoril::FieldDef> fields = ParseFieldDefs(args.fields);
  CheckReplace(args.table, args.force);
  quoril::CreateOptions options;
  // The code page comes from the program's global options, which is why --codepage stands before
  // the subcommand in the usage example.
  options.codePage = context.options.codePage;
  options.replace = args.force;
  // Create hands back an open table; it is closed at once, as the command has no records to write.
  context.runtime.Create(args.table, fields, options)->Close();
  return kExitOk;
}

}  // namespace

Command AddCreateCommand(CLI::App& app) {
  // Shared ownership is needed: CLI11 writes into these fields while parsing, and the returned
  // callback reads them, both after this function has returned.
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddSubcommand(app, "create", "create an empty table", kUsage);
  sub->add_option("table", args->table, "the table file (.dbf added when it has no extension)")
      ->required();
  sub->add_option("--fields", args->fields, "the fields, NAME:TYPE[:LENGTH[:DECIMALS]],...")
      ->required();
  sub->add_flag("--force", args->force, "replace an existing table");
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
