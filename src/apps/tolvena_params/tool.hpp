// The parameter tool's shared pieces: the scratch workspace where the simulator's own start-up
// runs on a copy of the inputs (so that nothing is written beside the user's file), the
// comment lines generated from the parameter table, and the subcommands.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tolvena::params_tool {

// A private directory under the system's temporary directory holding a copy of a parameter
// file (as "tolvena.inp") and of the side files beside it; removed by the destructor.
struct Workspace {
    std::string root;    // the private directory
    std::string run;     // root/run: the working directory of the simulator's code
    std::string source;  // directory of the user's file: side files are taken from here
    explicit Workspace(const std::string& file);
    Workspace(const std::string& contents, const std::string& source_dir);
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    // Copies a side file named as the simulator names it (relative to the run directory)
    // from the user's directory, when it is there.
    void bring(const std::string& name) const;
    // A placeholder in the run directory for each restart record file of the user's directory.
    void mark_records() const;
    std::string path(const std::string& name) const { return root + "/" + name; }
};

// What a child process printed and how it ended: exit status, standard output and error, and
// the lines it appended to the run log "sys.msg" (without their step and time headers).
struct ChildResult {
    int status;
    std::string out, err, log;
    // The simulator's message: the log lines, standard error and the output lines, as one text.
    std::string message() const;
    // The first line of the message that names the failure.
    std::string first_line() const;
};

// Runs body in a child process in the workspace's run directory, with standard output and
// error captured. The body may end the process through the simulator's stops.
ChildResult run_child(const Workspace& ws, const std::function<void()>& body);

// The simulator's start-up check that its outputs in the user's directory can be written; it
// opens them without creating or changing anything.
ChildResult outputs_writable(const Workspace& ws, const std::string& file);

// Brings the initial-temperature file that the parameter file names into the workspace.
void bring_tempfile(const Workspace& ws);

// The simulator's start-up up to its first step, in the current directory: the parameter
// file, its checks and side files, then a new model (grid, phases, temperature, stress,
// boundary conditions, masses, viscosities, step limits) and the markers. A directory with
// a restart index continues a run: then only the parameter file is read and checked.
void start_up();

// The whole file text, and the comment lines above a statement as the table gives them.
std::string read_text(const std::string& path, bool& ok);
std::vector<std::string> comment_lines(int stmt);  // one line

// Writes text to path through a temporary file in the same directory and a rename; false with
// a message on a failure, and then path is untouched.
bool write_atomic(const std::string& path, const std::string& text, std::string& error);

// The example model written by `template`, data lines only.
extern const char* const template_data;

// Rewrites the comments of a parameter file text from the table (see annotate).
bool annotate_text(const std::string& file, const std::string& text, std::string& out, std::string& error);

// The values of a parameter file as it writes them, by the member names `set` takes ("coh_ph(1)").
using Tokens = std::map<std::string, std::string>;

// A value that the run reads but that changes nothing in this model, or one that passes the
// reader but is almost surely a mistake.
struct Warning {
    std::vector<std::string> items;  // the members it concerns, as `set` names them
    bool shown;                      // named by check and explain; otherwise only by a `set` of its items
    std::string text;                // the line, naming the statement and the value
};

// The warnings of the model that the start-up has just built in this process.
std::vector<Warning> model_warnings(const Tokens& tokens);

// The number of steps from the first step the set-up computed, and the run time this costs on the
// threads that the run would take here.
std::string run_estimate();

// The values of the parameter file of the current directory as written, read with a trace.
Tokens written_values();

// A run that holds the lock of the parameter file's directory: its process id, or "" when none
// does. Read from the kernel's table of locks, without taking the lock.
std::string run_holding(const std::string& dir);

int cmd_explain(const std::vector<std::string>& args);
int cmd_check(const std::vector<std::string>& args);
int cmd_set(const std::vector<std::string>& args);
int cmd_get(const std::vector<std::string>& args);
int cmd_template(const std::vector<std::string>& args);
int cmd_annotate(const std::vector<std::string>& args);
int cmd_docs(const std::vector<std::string>& args);

// One line on standard error, prefixed with the program's name.
void complain(const std::string& line);

}  // namespace tolvena::params_tool
