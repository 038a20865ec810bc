// The program entry (the project "KAVOR").
#include "app/program.h"

int main(int argc, char** argv)
{
    return kavor::RunProgram(argc, argv);
}
