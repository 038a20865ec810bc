// kavor-newdb DIR: creates a complete, current, empty database in the folder DIR.
// kavor-newdb --velsmar DIR: creates an empty database of the sibling product there instead,
// holding only its personnel table, for trying the personnel import without that product.
#include "db/connection.h"
#include "masterdata/personnel_import.h"
#include "shell/new_database.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    const bool sibling = argc == 3 && std::string_view(argv[1]) == "--velsmar";
    if (argc != 2 && !sibling) {
        std::fprintf(stderr, "Aufruf: kavor-newdb [--velsmar] VERZEICHNIS\n");
        return 2;
    }
    const char* folder = argv[argc - 1];
    try {
        kavor::db::Connection connection;
        if (sibling) {
            kavor::CreateSiblingDatabase(connection, folder);
            std::printf("Leere Velsmar-Personaltabelle angelegt in %s\n"
                        "In ADS.INI unter [DATABASES] eintragen: LBRM=%s\n",
                        folder, folder);
        } else {
            kavor::CreateNewDatabase(connection, folder);
            std::printf("Neue Datenbank angelegt in %s\n", folder);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
