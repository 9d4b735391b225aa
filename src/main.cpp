#include "app/run.hpp"

int main(int argc, char** argv) { return quorvel::app::run(argc, argv); }
