// A short program on the installed QUORIL library: creates a table, adds
// three people, indexes them by name, finds one by seek and by expression,
// and lists them all in name order. The README quotes it.
//   phone_book DIRECTORY   (the table is written there as PHONES.DBF, its index as BYNAME.NTX)
// Exits with 1 when a step does not give what it should.
#include <quoril/quoril.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: phone_book DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  try {
    quoril::Runtime runtime;
    auto table = runtime.Create(dir + "/PHONES.DBF", {{"NAME", 'C', 20}, {"PHONE", 'C', 12}, {"BORN", 'D', 8}});
    const struct {
      const char* name;
      const char* phone;
      int year;
    } people[] = {{"Grace", "555-0199", 1906}, {"Ada", "555-0100", 1815}, {"Alan", "555-0142", 1912}};
    for (const auto& p : people) {
      table->Append();
      table->Put("NAME", quoril::Value::Text(p.name));
      table->Put("PHONE", quoril::Value::Text(p.phone));
      table->Put("BORN", quoril::Value::Date(quoril::DayNumber(p.year, 1, 1)));
    }
    table->Commit();

    quoril::IndexOptions byName;
    byName.key = "UPPER(NAME)";
    table->CreateIndex(dir + "/BYNAME.NTX", byName);  // kept current from now on

    const bool found = table->Seek(quoril::Value::Text("GRACE"));
    const uint32_t grace = found ? table->RecNo() : 0;

    std::string order;
    for (quoril::Table& rec : table->InOrder()) {  // Ada, Alan, Grace
      std::printf("%u %s %s %s\n", rec.RecNo(), rec.Get("NAME").text.c_str(), rec.Get("PHONE").text.c_str(),
                  quoril::IsoDate(rec.Get("BORN").day).c_str());
      order += rec.Eval("TRIM(NAME)").text + " ";
    }
    table->Close();
    if (grace != 1 || order != "Ada Alan Grace ") {
      std::fprintf(stderr, "phone_book: Grace is record %u, the order is '%s'\n", grace, order.c_str());
      return 1;
    }
    return 0;
  } catch (const quoril::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
