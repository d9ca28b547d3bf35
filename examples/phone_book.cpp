// A short program on the installed QUORIL library: creates a table, adds
// three people, finds one with an expression and lists them all.
//   phone_book DIRECTORY   (the table is written there as PHONES.DBF)
// Exits with 1 when a step does not give what it should.
#include <quoril/quoril.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: phone_book DIRECTORY\n");
    return 2;
  }
  try {
    quoril::Runtime runtime;
    auto table = runtime.Create(std::string(argv[1]) + "/PHONES.DBF",
                                {{"NAME", 'C', 20}, {"PHONE", 'C', 12}, {"BORN", 'D', 8}});
    const struct {
      const char* name;
      const char* phone;
      int year;
    } people[] = {{"Ada", "555-0100", 1815}, {"Grace", "555-0199", 1906}, {"Alan", "555-0142", 1912}};
    for (const auto& p : people) {
      table->Append();
      table->Put("NAME", quoril::Value::Text(p.name));
      table->Put("PHONE", quoril::Value::Text(p.phone));
      table->Put("BORN", quoril::Value::Date(quoril::DayNumber(p.year, 1, 1)));
    }
    table->Commit();

    uint32_t found = 0;
    for (table->GoTop(); !table->Eof(); table->Skip()) {
      std::printf("%u %s %s %s\n", table->RecNo(), table->Get("NAME").text.c_str(),
                  table->Get("PHONE").text.c_str(), quoril::IsoDate(table->Get("BORN").day).c_str());
      if (table->Eval("TRIM(NAME) == 'Grace'").logical) found = table->RecNo();
    }
    table->Close();
    if (found != 2) {
      std::fprintf(stderr, "phone_book: Grace is record %u, not 2\n", found);
      return 1;
    }
    return 0;
  } catch (const quoril::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
