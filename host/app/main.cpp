// Process entry of Листорик. No command-line arguments are read.
#include "app/assembly.hpp"

int main() { return listorik::run_application(); }
