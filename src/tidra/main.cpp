// tidra: the broadcaster a host runs.
#include "ui/app_entry.h"

int main(int argc, char** argv) {
    return RunTidra(argc, argv);
}
