// db_worker: the second workstation of the two-process tests. It works on the database given (a
// data folder or a server URI) and reports on its standard output.
//   hold <database> <ms>       holds a write transaction for ms milliseconds ("bereit" once held)
//   hold-until <database> <stop file>
//                              holds a write transaction until the stop file appears
//   engine-lock <data folder> <stop file>
//                              holds the embedded engine's write lock on the folder's database
//                              file (BEGIN IMMEDIATE, as any other program may) until the stop
//                              file appears, without the program's turn among the writers
//   exec <database> <sql>      runs a batch of statements
//   write-loop <database> <ms> <stop file>
//                              write transactions back to back, each held ms milliseconds, until
//                              the stop file appears; prints how many it made
//   set <database> <table> <index> <key> <field>=<text>...
//                              edits the row with that (whole number) key through the table
//                              layer, as a window saves it
//   delete <database> <table> <index> <key>
//                              deletes that row through the table layer
#include "connect_path.h"

#include "db/connection.h"
#include "db/table.h"

#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

using namespace kavor;

namespace {

int Number(std::string_view text)
{
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// A write that takes the database's write lock and changes nothing.
void TouchingWrite(db::Connection& c)
{
    c.ExecSQL("UPDATE prs_main SET Name = Name WHERE PersNr = -1");
}

void AwaitStopFile(const std::filesystem::path& stop)
{
    while (!std::filesystem::exists(stop))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Another program on the database file: the engine's lock only.
void HoldEngineLock(const std::filesystem::path& folder, const std::filesystem::path& stop)
{
    sqlite3* file = nullptr;
    const auto path = (folder / db::DatabaseFileName).string();
    if (sqlite3_open_v2(path.c_str(), &file, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
        || sqlite3_exec(file, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string why = sqlite3_errmsg(file);
        sqlite3_close(file);
        throw db::Error(why);
    }
    Say("bereit");
    AwaitStopFile(stop);
    sqlite3_exec(file, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(file);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        Say("Aufruf: db_worker hold|hold-until|engine-lock|exec|write-loop|set|delete <Datenbank> "
            "<Wert>...");
        return 2;
    }
    const std::string mode = argv[1];
    db::Connection c;
    test::PointAt(c, argv[2]);
    try {
        if (mode == "hold-until") {
            db::Transaction tx(c);
            TouchingWrite(c);
            Say("bereit");
            AwaitStopFile(argv[3]);
            tx.Commit();
        } else if (mode == "engine-lock") {
            HoldEngineLock(argv[2], argv[3]);
        } else if (mode == "hold") {
            db::Transaction tx(c);
            TouchingWrite(c);
            Say("bereit");
            std::this_thread::sleep_for(std::chrono::milliseconds(Number(argv[3])));
            tx.Commit();
        } else if ((mode == "set" || mode == "delete") && argc > 5) {
            db::Table t(c, argv[3]);
            t.SetIndexFieldNames(argv[4]);
            t.Open();
            if (!t.FindKey({Number(argv[5])}))
                throw db::Error(std::string("Schlüssel nicht gefunden: ") + argv[5]);
            if (mode == "delete") {
                t.Delete();
            } else {
                t.Edit();
                for (int i = 6; i < argc; ++i) {
                    const std::string_view assignment = argv[i];
                    const auto eq = assignment.find('=');
                    t.FieldByName(assignment.substr(0, eq)).SetAsString(assignment.substr(eq + 1));
                }
                t.Post();
            }
        } else if (mode == "exec") {
            c.ExecSQL(argv[3]);
        } else if (mode == "write-loop" && argc > 4) {
            const std::filesystem::path stop = argv[4];
            const auto hold = std::chrono::milliseconds(Number(argv[3]));
            int count = 0;
            Say("bereit");
            while (!std::filesystem::exists(stop)) {
                db::Transaction tx(c);
                TouchingWrite(c);
                std::this_thread::sleep_for(hold);
                tx.Commit();
                ++count;
            }
            Say(std::to_string(count));
        } else {
            Say("unbekannte Art " + mode);
            return 2;
        }
    } catch (const std::exception& e) {
        Say(std::string("Fehler: ") + e.what());
        return 1;
    }
    Say("fertig");
    return 0;
}
