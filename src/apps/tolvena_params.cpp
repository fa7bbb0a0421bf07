// tolvena-params: reads, checks and edits parameter files with the simulator's own reader,
// checks and set-up, and writes the reference page and commented files from its table.
#include <cstdio>
#include <string>
#include <vector>

#include "apps/tolvena_params/tool.hpp"
#include "driver/version.hpp"

using namespace tolvena::params_tool;

namespace {

// Printed verbatim through fputs, so the line breaks and indentation here are what the user sees.
// The command names are repeated by hand in main's comparisons, so a command that is added,
// renamed or dropped has to change in both places.
const char* const help = R"(usage: tolvena-params COMMAND [ARGUMENTS]

Commands (FILE defaults to tolvena.inp in the current directory):
  explain [FILE]             every statement with its values, units and meanings, then every
                             check that fails and what the side files and the set-up give
  check [FILE]               everything the simulator checks before its first step; one line
                             and status 0 when the run would start (with an estimate of its
                             steps and run time), otherwise the simulator's own message and
                             status, then the other problems found. Values that have no effect
                             in this model or look like mistakes are warned of on standard error
  set FILE NAME=VALUE ...    change values by member name, keeping every other line, comment
                             and spacing; refused (file unchanged) when a name, index or value
                             is wrong or the result fails the checks; warns of a value set that
                             has no effect or looks like a mistake, and when a run holds the
                             directory
  get FILE NAME ...          the values as the file gives them, one a line, in the file's units
  template [-o OUTPUT]       a complete, commented, runnable model (standard output by default)
  annotate FILE [-o OUTPUT]  rewrite the comment line above each statement from the table,
                             keeping the values and the description at the top (in place by
                             default; -o - prints it)
  docs [-o OUTPUT]           the reference page of the parameter file (docs/parameters.md)
  --version                  the version and build of the program

Nothing is written beside the file that is read: the checks run on a copy in a scratch
directory. Examples:
  tolvena-params explain examples/rift/tolvena.inp
  tolvena-params set tolvena.inp time_max=5000 'sf_coh(1)=4e7' 'bc_coef1(2)=6.336e-10'
)";

}  // namespace

// Picks the command from the first argument and hands it the rest; whatever the command returns
// becomes the exit status. Status 2 marks a usage error here: no command at all, or an unknown
// one.
int main(int argc, char** argv) {
    const std::vector<std::string> all(argv + 1, argv + argc);
    if (all.empty() || all[0] == "--help" || all[0] == "-h" || all[0] == "help") {
        // Help that was asked for is a result, so it goes to standard output with status 0 and can
        // be piped. A call without arguments is a mistake, so the same text goes to standard error
        // with status 2.
        std::fputs(help, all.empty() ? stderr : stdout);
        return all.empty() ? 2 : 0;
    }
    if (all[0] == "--version") {
        std::fputs(tolvena::version_text("tolvena-params").c_str(), stdout);
        return 0;
    }
    // The command itself is dropped: for `set FILE a=1`, args[0] is FILE. The range is valid
    // because an empty argument list has already returned above.
    const std::vector<std::string> args(all.begin() + 1, all.end());
    const std::string& cmd = all[0];
    if (cmd == "explain") return cmd_explain(args);
    if (cmd == "check") return cmd_check(args);
    if (cmd == "set") return cmd_set(args);
    if (cmd == "get") return cmd_get(args);
    if (cmd == "template") return cmd_template(args);
    if (cmd == "annotate") return cmd_annotate(args);
    if (cmd == "docs") return cmd_docs(args);
    complain("no command named '" + cmd + "'; see tolvena-params --help");
    return 2;
}
