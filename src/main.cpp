// The program's entry. Command-line arguments are accepted and ignored.
#include "program.h"

int main() { return av::runProgram(); }
