/*
 * Passes output commands to the output layer together with the session's context and options. A
 * refusal there is left as a flag in that context, which is moved into the session after each call
 * that can raise it.
 */
#include "commands/output.h"

#include <strings.h>
#include <utility>

#include "output/output.h"

namespace {

// A refusal in the output layer counts for the run's exit status.
void take_refusal(Session& s) {
    // Reading and clearing in one step keeps an old refusal from being counted again after a later
    // command.
    if (std::exchange(s.output.refused, false)) s.parameter_refused = true;
}

}  // namespace

void cmd_out(Session& s, const char* rest) {
    s.trace_enter("Out");
    if (output_set_target(s.output, rest, s.options.overwrite_next)) s.trace_leave("Out");
    take_refusal(s);
}

void cmd_quotes(Session& s, const char* rest) {
    s.trace_enter("SetQuotes");
    if (strcasecmp(rest, "single") == 0)
        s.options.quote_char = '\'';
    else if (strcasecmp(rest, "double") == 0)
        s.options.quote_char = '"';
    s.trace_leave("SetQuotes");
}

void cmd_select(Session& s, const char* rest) {
    s.trace_enter("Select");
    // Built anew for each SELECT, so it reflects the options set by the parameters before it.
    const OutputSettings settings = s.output_settings();
    if (output_select(s.output, settings, s.table, rest)) s.trace_leave("Select");
    take_refusal(s);
}
