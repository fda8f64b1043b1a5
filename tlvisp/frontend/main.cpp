#include "frontend/program.h"

int main(int argc, char** argv) { return TlvIspMain(argc, argv); }
