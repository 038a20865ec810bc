// The program entry.
#include "ui/application.h"

#include <cstdio>

int main(int argc, char** argv)
{
    kavor::ui::Application app(argc, argv);
    std::puts("KAVOR");
    return 0;
}
