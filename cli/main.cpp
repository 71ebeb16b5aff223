/*
 * Hands the command line to run_tool and exits with its result.
 */
#include "cli/commands.h"

int main(int argc, char** argv) { return rp::cli::run_tool(argc, argv); }
