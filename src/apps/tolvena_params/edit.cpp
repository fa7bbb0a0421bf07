// Editing parameter files: `set` changes values by member name, `annotate` rewrites the
// comment line above each statement from the table, `template` writes a commented model.
// Every edit works on the positions the simulator's reader records while it reads the file,
// so a value is found exactly where the simulator takes it from.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "apps/tolvena_params/tool.hpp"
#include "driver/log.hpp"
#include "driver/state.hpp"
#include "input/params.hpp"

namespace tolvena::params_tool {

namespace {

// Splits at '\n' only, so a '\r' stays at the end of its line and survives the round trip. getline
// yields no extra empty line for a closing newline, hence the flag: "a\nb\n" and "a\nb" both give
// two lines, with final_newline true and false. Empty text gives no lines and false.
std::vector<std::string> split_lines(const std::string& text, bool& final_newline) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    final_newline = !text.empty() && text.back() == '\n';
    return lines;
}

// The inverse of split_lines: with the flag that function returned, an unedited text comes back
// byte for byte. With no lines the result is empty, whatever the flag says.
std::string join_lines(const std::vector<std::string>& lines, bool final_newline) {
    std::string out;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        out += lines[n];
        if (n + 1 < lines.size() || final_newline) out += "\n";
    }
    return out;
}

// Reads a parameter text in the current directory with the simulator's reader, recording
// where everything stands. A failure ends the process with the reader's message.
ReadTrace traced_read() {
    // The read fills the program's global records, process among them, and a bad file ends the
    // process. For both reasons callers run this inside run_child and pass their results back
    // through files in the workspace.
    ReadTrace trace;
    process.sec_year = seconds_per_year;
    read_param_file(param_file_name, &trace);
    return trace;
}

// For scratch files in a workspace; it truncates its target at once, so the user's own file goes
// through write_atomic instead. A failed open, a short write and a failed close all end in fatal.
void save_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The close is tested too, since buffered data may fail to reach the disk only then. It comes
    // before the test of ok, so the file is closed even after a short write.
    if (f == nullptr || std::fclose(f) != 0 || !ok) fatal("write error on " + path);
}

// One NAME=VALUE of `set`, split: member name, index (0 when none) and value text.
struct Assignment {
    // indexed is kept apart from index so that an explicit `(0)` is not taken for a missing index;
    // locate then refuses it as out of range.
    std::string text, name, value;
    int index = 0;
    bool indexed = false;
};

// Checks the form only; whether the member exists and the index is in range is left to locate. The
// split is at the first '=', so a value may hold more of them, and it may be empty, which cmd_get
// relies on. `sf_coh(1)=4e7` gives name sf_coh, index 1, value 4e7. On false, a may be partly
// filled.
bool parse_assignment(const std::string& arg, Assignment& a, std::string& error) {
    a.text = arg;
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
        error = "'" + arg + "' is not NAME=VALUE";
        return false;
    }
    std::string name = arg.substr(0, eq);
    a.value = arg.substr(eq + 1);
    const std::size_t open = name.find('(');
    if (open != std::string::npos) {
        // The order of the tests matters: for a name ending in "(" the length name.size() - open -
        // 2 would wrap below zero, but the test for ')' has failed first.
        if (name.back() != ')' || !parse_int(name.substr(open + 1, name.size() - open - 2), a.index)) {
            error = "'" + name + "' is not NAME or NAME(INDEX)";
            return false;
        }
        a.indexed = true;
        name = name.substr(0, open);
    }
    a.name = name;
    return true;
}

// An exact, case-sensitive search of the table. It returns nullptr for an unknown name, which
// locate turns into the message for the user.
const ParamRow* find_row(const std::string& name) {
    for (const ParamRow& row : param_rows())
        if (name == row.field.name) return &row;
    return nullptr;
}

// Counts how often a repeated statement stands in the file, which is the highest valid index of
// its members. Spans with k = 0 are not repetitions and do not count.
int repetitions(const ReadTrace& trace, int stmt) {
    int n = 0;
    for (const StatementSpan& s : trace.statements)
        if (s.stmt == stmt && s.k > 0) ++n;
    return n;
}

// The value text as it will stand in the file, checked against the member's type.
std::string value_token(const ParamRow& row, const Assignment& a, const TokenSpan& old, const std::string& line) {
    // Numbers are parsed only to check them; the text goes into the file as typed, so 4e7 is not
    // turned into 40000000.
    const std::string& v = a.value;
    switch (row.field.kind) {
        case ItemKind::Int: {
            int x = 0;
            if (!parse_int(v, x)) fatal("`" + a.name + "` takes an integer, not '" + v + "'");
            return v;
        }
        case ItemKind::Real: {
            double x = 0.0;
            if (!parse_real(v, x)) fatal("`" + a.name + "` takes a real number, not '" + v + "'");
            return v;
        }
        case ItemKind::Text:
            break;
    }
    // A quote inside the name would end a quoted value early, and a '*' could be taken for a
    // repeat.
    if (v.empty() || v.size() > 20 || v.find_first_of(" \t,/'\"*") != std::string::npos)
        fatal("`" + a.name +
              "` takes a name of 1 to 20 characters without blanks, commas, slashes, quotes or '*', not '" + v + "'");
    // A token's span includes its quotes, so its first character tells how the old value was
    // written. Replacing 'none' by abc gives 'abc', while a bare none becomes a bare abc.
    const char q = line[old.begin];
    if (q == '\'' || q == '"') return std::string(1, q) + v + q;
    return v;
}

// The tokens a member name (with its index) was read from; a name, index or member that the
// file does not hold ends the process with its message.
std::vector<const TokenSpan*> locate(const Assignment& a, const ReadTrace& trace, const ParamRow*& row) {
    // row is set for the caller as well, which needs the member's type to check the new value. The
    // pointers returned point into trace.tokens, so trace must outlive them.
    row = find_row(a.name);
    if (row == nullptr) fatal("no member named `" + a.name + "` in the parameter file");
    std::string item = a.name;
    // A span of 0 is a single value, a positive span a table of fixed length, and a negative one a
    // table with one entry for each repetition of its statement in this file.
    const int span = row->field.span;
    if (span == 0 && a.indexed) fatal("`" + a.name + "` is a single value and takes no index");
    if (span != 0) {
        if (!a.indexed) fatal("`" + a.name + "` is a table: give an index, as in " + a.name + "(1)=...");
        const int n = span > 0 ? span : repetitions(trace, row->stmt);
        if (a.index < 1 || a.index > n)
            fatal("`" + a.name + std::string("`(") + std::to_string(a.index) + std::string(") is outside the ") +
                  std::to_string(n) + std::string(" entries that the file holds (statement ") +
                  std::to_string(row->stmt) + ")");
        // The spelling must match the item names the reader records, such as sf_coh(1), because
        // tokens are found by comparing this text.
        item += '(';
        item += std::to_string(a.index);
        item += ')';
    }
    std::vector<const TokenSpan*> found;
    for (const TokenSpan& t : trace.tokens)
        if (t.item == item) found.push_back(&t);
    // The name and index can be valid while the file still holds no token for them. Statements 25
    // and 32 get their own wording because a switch decides whether they are read at all.
    if (found.empty())
        fatal("`" + item + std::string("` is not written in the file (statement ") + std::to_string(row->stmt) +
              (row->stmt == 25 || row->stmt == 32 ? " is not read with its switch off" : " ends before it") +
              "); write it by hand first");
    return found;
}

// Works out the new text of the parameter file in the current directory for the assignments;
// a refusal ends the process with its message.
std::string edited_text(const std::vector<Assignment>& assignments) {
    bool ok = false;
    bool final_newline = true;
    // The lines and the trace come from the same file, so the line and column positions in the
    // trace can index straight into lines.
    std::vector<std::string> lines = split_lines(read_text(param_file_name, ok), final_newline);
    const ReadTrace trace = traced_read();
    // (line, begin) -> (end, new text); later assignments of the same value win
    std::map<std::pair<std::size_t, std::size_t>, std::pair<std::size_t, std::string>> edits;
    for (const Assignment& a : assignments) {
        const ParamRow* row = nullptr;
        for (const TokenSpan* t : locate(a, trace, row)) {
            // One token such as 3*0.5 supplies several values, so replacing it would change its
            // neighbours as well.
            if (t->repeat)
                fatal("`" + t->item + "` is written as part of the repeat '" +
                      lines[t->line].substr(t->begin, t->end - t->begin) + "' on line " + std::to_string(t->line + 1) +
                      "; write its values out one by one first");
            // a value read again in each repetition (inhom_aps) is set in all of them
            edits[{t->line, t->begin}] = {t->end, value_token(*row, a, *t, lines[t->line])};
        }
    }
    // Applied from the last position to the first, so a replacement of another length shifts only
    // text already dealt with. In "1.  10. 0. 4.e6", turning the 10. at column 4 into 15.5 first
    // would move 4.e6 from column 11 to 12, and its recorded position would be wrong.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        std::string& line = lines[it->first.first];
        line.replace(it->first.second, it->second.first - it->first.second, it->second.second);
    }
    return join_lines(lines, final_newline);
}

// Only a ';' in the first column counts; an indented one or an empty line ends a comment block.
bool is_comment(const std::string& line) {
    return !line.empty() && line[0] == ';';
}

}  // namespace

// Builds the line as number, member names with ranges and units, a colon, the meaning, then the
// codes after a '|'. The vector returned holds exactly one element.
std::vector<std::string> comment_lines(int stmt) {
    std::string head = "; ";
    head += std::to_string(stmt);
    // Pads to five columns, so one- and two-digit numbers line up: "; 1" becomes "; 1  " and ";
    // 30" becomes "; 30 ". At least one blank follows the number, and annotate_text looks for "; 1
    // " to recognise an old comment of statement 1.
    head.resize(std::max<std::size_t>(head.size() + 1, 5), ' ');
    std::vector<std::string> out{head};
    std::string names;
    std::string codes;
    const ParamRow* only = nullptr;  // the member of a one-member statement
    int members = 0;
    for (const ParamRow& row : param_rows()) {
        if (row.stmt != stmt) continue;
        only = &row;
        ++members;
        std::string n = row.field.name;
        // Only a table of fixed length shows its range; the length of a repeated one depends on
        // the file.
        if (row.field.span > 0) {
            n += "(1..";
            n += std::to_string(row.field.span);
            n += ')';
        }
        if (row.unit[0] != '\0') {
            n += '[';
            n += row.unit;
            n += ']';
        }
        names += n;
        names += ' ';
        if (!row.codes.empty()) {
            if (!codes.empty()) codes += "; ";
            codes += row.field.name;
            codes += ':';
            for (const CodeName& c : row.codes) {
                codes += ' ';
                codes += std::to_string(c.value);
                codes += '=';
                codes += c.name;
            }
        }
    }
    // one line, however long: tools that edit a file take the line after it as the data
    std::string& line = out.back();
    line += names + ": ";
    for (const StatementInfo& s : param_statements()) {
        if (s.stmt != stmt) continue;
        // With a single member its own meaning says more than the statement's title. only is then
        // set, since the loop above has met exactly one row.
        line += members == 1 ? only->meaning : s.title;
        if (s.repeat[0] != '\0') line += std::string(" (") + s.repeat + ")";
    }
    if (!codes.empty()) line += " | " + codes;
    return out;
}

// Shared by cmd_annotate and cmd_template. The work runs in a child because a parameter text the
// reader rejects ends the process; the result comes back through the file "annotated". On a child
// failure the full message is printed here, so callers just return a status. file serves only to
// name the input in an error.
bool annotate_text(const std::string& file, const std::string& text, std::string& out, std::string& error) {
    Workspace ws(text, ".");
    const ChildResult r = run_child(ws, [&] {
        const ReadTrace trace = traced_read();
        bool final_newline = true;
        const std::vector<std::string> lines = split_lines(text, final_newline);
        std::vector<std::string> result;
        std::size_t next = 0;  // next line of the input to pass on
        for (const StatementSpan& s : trace.statements) {
            if (s.k > 1) continue;  // comments between repetitions are the user's own
            // the comment block directly above the statement is replaced
            std::size_t top = s.first;
            while (top > next && is_comment(lines[top - 1])) --top;
            // At the top of the file the description and the comment of statement 1 form one
            // block, so removing all of it would lose the description.
            if (s.stmt == 1) {
                // the description at the top stays; an old comment of statement 1 is replaced
                std::size_t keep = s.first;
                while (keep > top && lines[keep - 1].rfind(";    ", 0) == 0) --keep;
                // Stepping up over continuation lines (a ';' and four blanks) must end on a "; 1 "
                // line; otherwise nothing is removed. For "; my model", "; 1  nx nz", "600 200"
                // the block starts at 0 and the statement at 2, so top becomes 1 and the first
                // line stays.
                if (keep > top && lines[keep - 1].rfind("; 1 ", 0) == 0)
                    top = keep - 1;
                else
                    top = s.first;
            }
            // Passes on what lies between the previous statement and the replaced block, such as
            // blank lines and comments further up.
            for (std::size_t n = next; n < top; ++n) result.push_back(lines[n]);
            for (const std::string& c : comment_lines(s.stmt)) result.push_back(c);
            // Jumps over the old comment block, then copies the statement's own lines untouched,
            // however many it spans.
            next = s.first;
            for (; next <= s.last; ++next) result.push_back(lines[next]);
        }
        // Text after the last statement is kept as well.
        for (; next < lines.size(); ++next) result.push_back(lines[next]);
        save_text(ws.path("annotated"), join_lines(result, final_newline));
    });
    if (r.status != 0) {
        error = r.first_line();
        std::fprintf(stderr, "%s", r.message().c_str());
        return false;
    }
    bool ok = false;
    out = read_text(ws.path("annotated"), ok);
    if (!ok) error = "cannot read back the annotated text of " + file;
    return ok;
}

// Works in three stages: the edit on a scratch copy, the simulator's start-up on the edited text,
// and only then the replacement of the user's file. A refusal in either child returns that child's
// status; a malformed argument returns 2.
int cmd_set(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        complain("usage: tolvena-params set FILE NAME=VALUE ...");
        return 2;
    }
    const std::string& file = args[0];
    std::vector<Assignment> assignments;
    for (std::size_t n = 1; n < args.size(); ++n) {
        Assignment a;
        std::string error;
        // All arguments are parsed before anything runs, so one malformed assignment refuses the
        // whole set and none is applied alone.
        if (!parse_assignment(args[n], a, error)) {
            complain("set refused: " + error + "; " + file + " is unchanged");
            return 2;
        }
        assignments.push_back(a);
    }
    Workspace ws(file);
    const ChildResult edit = run_child(ws, [&] { save_text(ws.path("new.inp"), edited_text(assignments)); });
    if (edit.status != 0) {
        complain("set refused: " + edit.first_line() + "; " + file + " is unchanged");
        return edit.status;
    }
    bool ok = false;
    const std::string text = read_text(ws.path("new.inp"), ok);
    if (!ok) {
        complain("cannot read back the edited text; " + file + " is unchanged");
        return 1;
    }
    // the new file must pass everything the simulator checks before its first step; the
    // warnings that concern the members set are named
    std::set<std::string> items;
    // Spelled like the items of a warning, with the index where one was given, so that the child
    // below can match them by text.
    for (const Assignment& a : assignments)
        items.insert(a.indexed ? a.name + "(" + std::to_string(a.index) + ")" : a.name);
    Workspace trial(text, ws.source);
    bring_tempfile(trial);
    const ChildResult start = run_child(trial, [&] {
        const Tokens tokens = written_values();
        start_up();
        if (access("_contents.rs", F_OK) == 0) return;  // a continuation builds no model here
        std::string out;
        for (const Warning& w : model_warnings(tokens))
            for (const std::string& item : w.items)
                if (items.count(item) != 0) {
                    // A warning that names several of the members set is printed once, hence the
                    // break after the first match.
                    out += "warning: " + w.text + "\n";
                    break;
                }
        save_text(trial.path("warnings"), out);
    });
    if (start.status != 0) {
        complain("set refused: " + start.first_line() + "; " + file + " is unchanged");
        return start.status;
    }
    std::string error;
    if (!write_atomic(file, text, error)) {
        complain(error);
        return 1;
    }
    // Shown only after the file has been replaced, so a refused set prints its refusal and no
    // warnings.
    const std::string warnings = read_text(trial.path("warnings"), ok);
    std::fwrite(warnings.data(), 1, warnings.size(), stderr);
    // A run in the directory is reported but does not block the change, and the status stays 0.
    const std::string holder = run_holding(ws.source);
    if (!holder.empty())
        complain("a run (process " + holder + ") holds " + ws.source + ": the running model keeps the values it read " +
                 "at its start; the change applies when the run is next continued from its saves");
    return 0;
}

// Prints the values in the order asked for. They are collected in the child and printed only when
// it succeeds, so one unknown name leaves standard output empty.
int cmd_get(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        complain("usage: tolvena-params get FILE NAME ...");
        return 2;
    }
    std::vector<Assignment> names;
    for (std::size_t n = 1; n < args.size(); ++n) {
        Assignment a;
        std::string error;
        // The added '=' lets parse_assignment serve here too: time_max becomes "time_max=" with an
        // empty value, which is not used.
        if (!parse_assignment(args[n] + "=", a, error)) {
            complain(error);
            return 2;
        }
        names.push_back(a);
    }
    Workspace ws(args[0]);
    const ChildResult r = run_child(ws, [&] {
        bool ok = false;
        bool final_newline = true;
        const std::vector<std::string> lines = split_lines(read_text(param_file_name, ok), final_newline);
        const ReadTrace trace = traced_read();
        std::string out;
        for (const Assignment& a : names) {
            const ParamRow* row = nullptr;
            const TokenSpan* t = locate(a, trace, row).back();  // the value kept is the last one read
            std::string v = lines[t->line].substr(t->begin, t->end - t->begin);
            // For a repeat such as 3*0.5 only the text after the '*' is the value, here 0.5. This
            // comes before the quotes are stripped, so 2*'abc' gives abc.
            if (t->repeat) v = v.substr(v.find('*') + 1);
            if (v.size() >= 2 && (v[0] == '\'' || v[0] == '"') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
            out += v + "\n";
        }
        save_text(ws.path("values"), out);
    });
    if (r.status != 0) {
        complain(r.first_line());
        return r.status;
    }
    bool ok = false;
    const std::string out = read_text(ws.path("values"), ok);
    std::fwrite(out.data(), 1, out.size(), stdout);
    // The flush brings out a write error, such as a full disk, while it can still change the exit
    // status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The file and -o may come in either order; a second plain argument is a usage error. An empty
// output means the file is rewritten in place and "-" means standard output. The input is read
// completely before anything is written, so the two may be the same file.
int cmd_annotate(const std::vector<std::string>& args) {
    std::string file, output;
    for (std::size_t n = 0; n < args.size(); ++n) {
        if ((args[n] == "-o" || args[n] == "--output") && n + 1 < args.size())
            output = args[++n];
        else if (file.empty())
            file = args[n];
        else {
            complain("usage: tolvena-params annotate FILE [-o OUTPUT]");
            return 2;
        }
    }
    if (file.empty()) {
        complain("usage: tolvena-params annotate FILE [-o OUTPUT]");
        return 2;
    }
    bool ok = false;
    const std::string text = read_text(file, ok);
    if (!ok) {
        complain("cannot open " + file + " for reading");
        return 1;
    }
    std::string out, error;
    if (!annotate_text(file, text, out, error)) return 1;
    if (output == "-") {
        std::fwrite(out.data(), 1, out.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!write_atomic(output.empty() ? file : output, out, error)) {
        complain(error);
        return 1;
    }
    return 0;
}

// The built-in model passes through annotate_text like a user's file, so its statement comments
// come from the table and follow it when it changes. It goes to standard output unless -o names a
// file.
int cmd_template(const std::vector<std::string>& args) {
    std::string output = "-";
    for (std::size_t n = 0; n < args.size(); ++n) {
        if ((args[n] == "-o" || args[n] == "--output") && n + 1 < args.size()) {
            output = args[++n];
        } else {
            complain("usage: tolvena-params template [-o OUTPUT]");
            return 2;
        }
    }
    std::string out, error;
    if (!annotate_text("the template", template_data, out, error)) return 1;
    if (output == "-") {
        std::fwrite(out.data(), 1, out.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!write_atomic(output, out, error)) {
        complain(error);
        return 1;
    }
    return 0;
}

}  // namespace tolvena::params_tool
