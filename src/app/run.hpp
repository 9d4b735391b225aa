#pragma once

namespace quorvel::app {

// The process: data folder and log, then the shell and its event loop.
int run(int argc, char** argv);

}  // namespace quorvel::app
