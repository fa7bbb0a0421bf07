// `explain` and `check`: a parameter file read by the simulator's own reader and set-up in a
// scratch copy, every value with its unit and meaning, and every check that fails.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <vector>

#include "apps/tolvena_params/tool.hpp"
#include "driver/log.hpp"
#include "driver/state.hpp"
#include "input/params.hpp"
#include "input/verify.hpp"
#include "setup/phase.hpp"

namespace tolvena::params_tool {

namespace {

// Applied together with seconds_per_year to turn a stored speed in m/s into cm/yr.
constexpr double cm_per_m = 100.0;

// The precision counts significant digits, not decimals, and trailing zeros are dropped: with the
// default of 4, 1234567 gives "1.235e+06" and 0.5 gives "0.5".
std::string num(double v, int digits = 4) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The stored value of a member as text.
std::string stored(const ParamRow& row, int k) {
    // The pointer has no type of its own, so row.field.kind must agree with the member's real type
    // for the casts below to be valid. It leads to the simulator's global state, so the text shows
    // whatever the last read or set-up in this process left there.
    void* p = row.field.at(k);
    switch (row.field.kind) {
        case ItemKind::Int:
            return std::to_string(*static_cast<int*>(p));
        case ItemKind::Real:
            // Six digits instead of the usual four, because this text stands in for the file's own
            // when a value was not written there.
            return num(*static_cast<double*>(p), 6);
        case ItemKind::Text:
            return "'" + name20_trim(*static_cast<Name20*>(p)) + "'";
    }
    return "";
}

// The unit of a boundary coefficient follows the code of its segment.
std::string unit_of(const ParamRow& row, int k) {
    const std::string name = row.field.name;
    // The prefix test covers every member whose name begins with bc_coef, and k is then the
    // segment number. A coefficient whose table unit is empty skips this line, so it stays without
    // a unit.
    if (name.rfind("bc_coef", 0) == 0 && row.unit[0] != '\0') return bc_code::is_stress(mesh.bc_type(k)) ? "Pa" : "m/s";
    // One member holds either a heat flux or a temperature, chosen by itemp_bc, so the unit is
    // only right after the parameter file has been read into the state.
    if (row.conv == Conv::mw_to_w_flux) return therm.itemp_bc == temp_bc::fixed_flux ? "mW/m2" : "deg C";
    return row.unit;
}

// The value as read, its unit, the value kept in the state when the reader converts it, and a
// reading in a unit a geologist thinks in.
std::string value_text(const ParamRow& row, int k, const std::string& token) {
    // The text from the file is kept exactly as written, so "120.e3" is not reformatted. An empty
    // token means that the file gave no value, and the state's value is shown with a note instead.
    std::string v = token.empty() ? "(not in the file) " + stored(row, k) : token;
    const std::string unit = unit_of(row, k);
    if (!unit.empty()) v += " " + unit;
    const void* p = row.field.at(k);
    // The stored value is added only where it differs in unit from the written one: 2000 kyr is
    // followed by about 6.3e13 s. The flux case repeats the itemp_bc test of unit_of, because a
    // temperature under the same conversion code must not be labelled W/m2.
    if (row.conv == Conv::kyr_to_s) {
        v += " = " + num(*static_cast<const double*>(p), 4) + " s";
    } else if (row.conv == Conv::mw_to_w_flux && therm.itemp_bc == temp_bc::fixed_flux) {
        v += " = " + num(*static_cast<const double*>(p), 4) + " W/m2";
    } else if (row.conv == Conv::elements_to_nodes) {
        v += std::string(" = ") + std::to_string(*static_cast<const int*>(p)) + " nodes";
    }
    // The stored value is taken as m/s here, not the token. A written 3.168e-10 m/s times 100 and
    // the seconds of a year gives "= 1.00 cm/yr".
    if (unit == "m/s") {
        char buf[64];
        std::snprintf(buf, sizeof buf, " = %.2f cm/yr", *static_cast<const double*>(p) * cm_per_m * seconds_per_year);
        v += buf;
    }
    // A row with a list of codes is read as an int, so such a list may only be attached to integer
    // members. A value without an entry in the list is still printed, with a note.
    if (!row.codes.empty()) {
        const char* name = code_name(row.codes, *static_cast<const int*>(p));
        v += name != nullptr ? std::string(" (") + name + ")" : std::string(" (no named code)");
    }
    return v;
}

// Text longer than the width is kept whole, and the extra space still separates it from the next
// column. A width of 20 therefore gives at least 21 characters.
std::string pad(std::string s, std::size_t width) {
    if (s.size() < width) s.resize(width, ' ');
    return s + " ";
}

// Why a statement was not read.
std::string not_read(int stmt) {
    // Statements 25 and 32 do have a line in the file, so their reason differs from that of a
    // statement whose count left it out. The default reason fits only statements governed by a
    // count.
    switch (stmt) {
        case 5:
            return "nzone_x is 0 or less: one uniform zone";
        case 7:
            return "nzone_z is 0 or less: one uniform zone";
        case 25:
            return "irtemp is not positive: the line is read and ignored";
        case 32:
            return "irphase is not positive: the line is read and ignored";
        default:
            return "its count is 0";
    }
}

// Item -> text as written, from the trace of a read of the parameter file of the current
// directory.
Tokens traced_tokens(const ReadTrace& trace) {
    // The trace holds positions, not text, so the file is read again and cut up. The spans count
    // lines from zero and end before t.end, and they are used without a bounds check: the trace
    // must come from this same file, unchanged since. If an item occurs twice, its later text
    // wins.
    Tokens tokens;
    bool ok = false;
    std::vector<std::string> lines;
    std::istringstream in(read_text(param_file_name, ok));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    for (const TokenSpan& t : trace.tokens) tokens[t.item] = lines[t.line].substr(t.begin, t.end - t.begin);
    return tokens;
}

std::string explanation(const ReadTrace& trace) {
    const Tokens tokens = traced_tokens(trace);
    std::string out;
    for (const StatementInfo& info : param_statements()) {
        std::vector<const StatementSpan*> reads;
        // Counts only the reads that carry an index, for the "of" part of the heading: spans with
        // k of 1 and 2 are headed "(1 of 2)" and "(2 of 2)", while a span with k of 0 gets no such
        // part.
        int count = 0;
        for (const StatementSpan& s : trace.statements)
            if (s.stmt == info.stmt) {
                reads.push_back(&s);
                if (s.k > 0) ++count;
            }
        // These two lines leave a span in the trace even when their switch is off, so an empty
        // list of reads is not enough to recognise them as ignored.
        const bool skipped_line = (info.stmt == 25 && inout.irtemp <= 0) || (info.stmt == 32 && inout.irphase <= 0);
        if (reads.empty() || skipped_line) {
            out += std::string("statement ") + std::to_string(info.stmt) + ": " + info.title +
                   "\n  not read: " + not_read(info.stmt) + "\n";
            continue;
        }
        for (const StatementSpan* s : reads) {
            out += std::string("statement ") + std::to_string(info.stmt);
            if (s->k > 0)
                out += std::string(" (") + std::to_string(s->k) + std::string(" of ") + std::to_string(count) + ")";
            out += std::string(", line ") + std::to_string(s->first + 1) + ": " + info.title + "\n";
            for (const ParamRow& row : param_rows()) {
                if (row.stmt != info.stmt) continue;
                std::vector<int> ks;
                // A positive span means that one statement holds the whole array, so elements 1 to
                // span are all listed. Otherwise the index is that of the statement read, which is
                // 0 for a plain scalar.
                if (row.field.span > 0)
                    for (int e = 1; e <= row.field.span; ++e) ks.push_back(e);
                else
                    ks.push_back(s->k);
                for (int k : ks) {
                    std::string item = row.field.name;
                    // The name must be built exactly as the trace names its items, such as
                    // "coh_ph(1)", or the lookup below misses and the value is shown as not in the
                    // file.
                    if (row.field.span != 0) item += std::string("(") + std::to_string(k) + ")";
                    const auto t = tokens.find(item);
                    out += "  " + pad(item, 20) + pad(value_text(row, k, t == tokens.end() ? "" : t->second), 40) +
                           row.meaning + "\n";
                }
            }
        }
    }
    return out;
}

// The start of a summary line that warns of something the run would do but the file may not mean.
const std::string warning_mark = "warning: ";
// The start of the summary line with the estimate of the run's length.
const std::string estimate_mark = "length: ";

// The painted phases that are neither the main phase nor a layer's. An element's phase takes its
// properties from the nearest of those, so such a phase never has its own: the file may mean
// it to (a phase given properties but left out of the layer list).
std::vector<std::string> phase_warnings() {
    const auto& phasez = geom_arrays.phasez;
    // Keyed by the painted value itself, before iphase maps it. With phases 1 and 2 listed, an
    // element painted 3 maps to 2, which differs from 3, so it is counted under 3.
    std::map<double, int> unlisted;  // painted value -> elements
    // Elements lie between nodes, so there is one fewer in each direction than nx and nz.
    for (int i = 1; i <= mesh.nx - 1; ++i)
        for (int j = 1; j <= mesh.nz - 1; ++j)
            if (static_cast<double>(iphase(phasez(j, i))) != phasez(j, i)) ++unlisted[phasez(j, i)];
    std::vector<std::string> out;
    const std::string listed = "neither the main phase nor a layer's phase: ";
    for (const auto& [v, n] : unlisted)
        out.push_back("phase " + num(v) + ", painted on " + std::to_string(n) + " elements, is " + listed +
                      "they take the properties of phase " + std::to_string(iphase(v)));
    if (hooks.intrus_on == 1 && iphase(intrus.intr_phase) != intrus.intr_phase)
        out.push_back("intrus.inp: phase " + std::to_string(intrus.intr_phase) + " of the intrusions is " + listed +
                      "they take the properties of phase " + std::to_string(iphase(intrus.intr_phase)));
    return out;
}

// After a successful start-up: what the side files and the set-up made of the model, the
// estimate of the run's length, and the warnings (those that check and explain name).
std::string summary(const Tokens& tokens) {
    // This must stay the first line and begin with the seven characters "model: ", because
    // cmd_check takes the first line as the model and cuts off that many.
    std::string out = std::string("model: ") + std::to_string(mesh.nx - 1) + std::string(" x ") +
                      std::to_string(mesh.nz - 1) + std::string(" elements, ") + std::to_string(rheol.nphase) +
                      (rheol.nphase == 1 ? " phase, " : " phases, ") +
                      num(process.time_max / seconds_per_year / 1000.0) + " kyr\n";
    if (inout.irtemp > 0) out += "initial temperatures from " + name20_trim(inout.tempfile) + "\n";
    if (inout.irphase > 0) out += "phases from phasedat.inp\n";
    // Starting from the opposite extremes lets the first node set both limits. Temperatures belong
    // to nodes, so these loops run to nx and nz, not one less.
    double tmin = std::numeric_limits<double>::max(), tmax = -tmin;
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) {
            tmin = std::min(tmin, temp_arrays.temp(j, i));
            tmax = std::max(tmax, temp_arrays.temp(j, i));
        }
    out += "initial temperature: " + num(tmin) + " to " + num(tmax) + " deg C\n";
    // Counted after iphase, so an element painted with an unlisted value appears under the phase
    // whose properties it takes, and the counts add up to all elements.
    std::map<int, int> per_phase;
    for (int i = 1; i <= mesh.nx - 1; ++i)
        for (int j = 1; j <= mesh.nz - 1; ++j) ++per_phase[iphase(geom_arrays.phasez(j, i))];
    out += "elements by phase:";
    for (const auto& [p, n] : per_phase)
        out += std::string(" phase ") + std::to_string(p) + std::string(": ") + std::to_string(n) + ";";
    out.back() = '\n';
    if (hooks.intrus_on == 1)
        out += "intrus.inp: intrusions of " + num(intrus.intr_temp) + std::string(" deg C, phase ") +
               std::to_string(intrus.intr_phase) + std::string(", columns ") + std::to_string(intrus.intr_i1) +
               std::string("..") + std::to_string(intrus.intr_i2) + std::string(", rows ") +
               std::to_string(intrus.intr_j1) + std::string("..") + std::to_string(intrus.intr_j2) +
               std::string(", blocks of ") + std::to_string(intrus.intr_ncol) + std::string(" x ") +
               std::to_string(intrus.intr_nrow) + " elements, flux " + num(intrus.intr_flux) + ", size " +
               num(intrus.intr_size) + "\n";
    else
        out += "intrus.inp: absent, no intrusions\n";
    if (hooks.hydro_on == 1)
        out += "hydrother.inp: conductivity raised down to " + num(hydroth.xmaxdepth) + " below " + num(hydroth.xmaxt) +
               " deg C, strain-rate limit " + num(hydroth.xmaxstr) + ", factors " + num(hydroth.xenhc1) + " to " +
               num(hydroth.xenhc2) + "\n";
    else
        out += "hydrother.inp: absent, no hydrothermal conductivity\n";
    // The marks here and below are how cmd_check finds these lines again in the saved text. The
    // estimate divides by the first step, so it needs a state in which the set-up has already run.
    out += estimate_mark + run_estimate() + "\n";
    for (const std::string& w : phase_warnings()) out += warning_mark + w + "\n";
    for (const Warning& w : model_warnings(tokens))
        if (w.shown) out += warning_mark + w.text + "\n";
    return out;
}

void save(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The file is closed before ok is looked at, so a short write does not leave it open. The
    // result of fclose counts too, since buffered data may fail to reach the disk only then.
    if (f == nullptr || std::fclose(f) != 0 || !ok) fatal("write error on " + path);
}

// The return value is meaningful only when ok is true. With more than one argument a usage line
// has been printed, and the callers then return 2.
std::string file_arg(const std::vector<std::string>& args, const char* usage, bool& ok) {
    ok = args.size() <= 1;
    if (!ok) complain(std::string("usage: ") + usage);
    return args.empty() ? std::string(param_file_name) : args[0];
}

// Every range check and the input verification, each whatever the others found.
std::vector<std::string> all_problems(const Workspace& ws) {
    // The body runs in a child because the read fills global state and may end the process. Memory
    // is not shared back, so the problems travel through a file in the workspace, one on each
    // line.
    const ChildResult r = run_child(ws, [&] {
        process.sec_year = seconds_per_year;
        read_param_file(param_file_name);
        std::string text;
        for (const std::string& p : range_problems()) text += p + "\n";
        save(ws.path("problems"), text);
    });
    std::vector<std::string> found;
    bool ok = false;
    std::istringstream in(r.status == 0 ? read_text(ws.path("problems"), ok) : std::string());
    std::string line;
    while (std::getline(in, line)) found.push_back(line);
    // An unreadable parameter file yields an empty list, not a problem: the callers already hold
    // that failure from their own start-up run.
    if (r.status != 0) return found;
    // the verification stops at its first failure; on its own it shows that one
    if (!grid_size_problem().empty()) return found;
    // A fresh child starts without the values read by the first one, so the file is read again
    // before the verification.
    const ChildResult v = run_child(ws, [] {
        process.sec_year = seconds_per_year;
        read_param_file(param_file_name);
        readmoreparams();
        verify_input();
    });
    if (v.status != 0) found.push_back(v.first_line());
    return found;
}

}  // namespace

Tokens written_values() {
    // Reading here overwrites this process's parameters, so the commands call this before
    // start_up, inside the same child; called afterwards, it would write the file's values over
    // the state that the summary describes.
    ReadTrace trace;
    process.sec_year = seconds_per_year;
    read_param_file(param_file_name, &trace);
    Tokens tokens = traced_tokens(trace);
    for (auto& [item, text] : tokens) {
        // A repeat count is removed, so "3*0.5" becomes "0.5" and can stand as the value of one
        // item. A star inside quoted text belongs to the text and stays.
        const std::size_t star = text.find('*');
        if (star != std::string::npos && text[0] != '\'' && text[0] != '"') text = text.substr(star + 1);
    }
    return tokens;
}

// Failing checks are part of the report and do not change the status: once the file can be read,
// the result is 0 unless standard output fails. Only a failed read returns the child's own status.
int cmd_explain(const std::vector<std::string>& args) {
    bool ok = false;
    const std::string file = file_arg(args, "tolvena-params explain [FILE]", ok);
    if (!ok) return 2;
    Workspace ws(file);
    const ChildResult read = run_child(ws, [&] {
        ReadTrace trace;
        process.sec_year = seconds_per_year;
        read_param_file(param_file_name, &trace);
        save(ws.path("explanation"), explanation(trace));
    });
    if (read.status != 0) {
        std::fprintf(stderr, "%s", read.message().c_str());
        return read.status;
    }
    // The file name comes from the parameter file, so this follows the successful read, and it
    // must precede the start-up, which runs on the workspace's copies.
    bring_tempfile(ws);
    const ChildResult start = run_child(ws, [&] {
        const Tokens tokens = written_values();
        start_up();
        save(ws.path("summary"), summary(tokens));
    });
    std::vector<std::string> problems;
    // The start-up's first failure leads the list. all_problems usually finds the same one again,
    // so equal lines are added once.
    if (start.status != 0) problems.push_back(start.first_line());
    for (const std::string& p : all_problems(ws))
        if (std::find(problems.begin(), problems.end(), p) == problems.end()) problems.push_back(p);
    std::string out = read_text(ws.path("explanation"), ok);
    out += "\nchecks:\n";
    if (problems.empty()) out += "  none fails: the run would start\n";
    for (const std::string& p : problems) out += "  " + p + "\n";
    out += "\nside files and set-up:\n";
    if (start.status == 0) {
        std::istringstream in(read_text(ws.path("summary"), ok));
        std::string line;
        while (std::getline(in, line)) out += "  " + line + "\n";
    } else {
        out += "  not built: the checks above fail\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Unlike cmd_explain, this returns the simulator's own status when a stage fails, so a script can
// rely on it.
int cmd_check(const std::vector<std::string>& args) {
    bool ok = false;
    const std::string file = file_arg(args, "tolvena-params check [FILE]", ok);
    if (!ok) return 2;
    Workspace ws(file);
    bring_tempfile(ws);
    // A restart index in the run directory means that start_up builds no new model, so there is
    // nothing to summarise and no summary file is written or read.
    const bool continuation = ws.source.empty() ? false : std::ifstream(ws.run + "/_contents.rs").good();
    // in the simulator's order: the parameter file and its checks, the outputs in the run's
    // directory, then the new model
    ChildResult start = run_child(ws, [] {
        process.sec_year = seconds_per_year;
        read_params();
    });
    // Each stage runs only if the one before succeeded, so start ends up holding the first failure
    // in the simulator's order, or the last success.
    if (start.status == 0) start = outputs_writable(ws, file);
    if (start.status == 0)
        start = run_child(ws, [&] {
            const Tokens tokens = written_values();
            start_up();
            if (!continuation) save(ws.path("summary"), summary(tokens));
        });
    if (start.status == 0) {
        if (continuation) {
            std::printf("%s: the run would continue from the saves in %s (the saved records are not checked)\n",
                        file.c_str(), ws.source.c_str());
        } else {
            std::istringstream in(read_text(ws.path("summary"), ok));
            std::string line, model, length;
            std::vector<std::string> warnings;
            // Taken off before the loop, which then keeps only the marked lines. The length loses
            // its mark because it goes inside a sentence, while warnings keep theirs and are
            // printed as they stand.
            std::getline(in, model);
            while (std::getline(in, line)) {
                if (line.rfind(estimate_mark, 0) == 0) length = line.substr(estimate_mark.size());
                if (line.rfind(warning_mark, 0) == 0) warnings.push_back(line);
            }
            std::printf("%s: the run would start (new start, %s): %s\n", file.c_str(), model.substr(7).c_str(),
                        length.c_str());
            // Flushed so that the verdict comes before the warnings when both streams go to the
            // same place.
            std::fflush(stdout);
            for (const std::string& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
        }
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // the simulator's own output, message and status for the first failure
    std::fwrite(start.out.data(), 1, start.out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(start.log.data(), 1, start.log.size(), stderr);
    std::fwrite(start.err.data(), 1, start.err.size(), stderr);
    // The first failure has just been printed in full, so a problem whose text already occurs in
    // it is not repeated under "also:".
    const std::string seen = start.message();
    for (const std::string& p : all_problems(ws))
        if (!contains(seen, p)) std::fprintf(stderr, "also: %s\n", p.c_str());
    return start.status;
}

}  // namespace tolvena::params_tool
