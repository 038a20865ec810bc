// kavor-newdb DIR: creates a complete, current, empty database in the folder DIR.
#include "db/connection.h"
#include "shell/new_database.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: kavor-newdb VERZEICHNIS\n");
        return 2;
    }
    try {
        kavor::db::Connection connection;
        kavor::CreateNewDatabase(connection, argv[1]);
        std::printf("Neue Datenbank angelegt in %s\n", argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
