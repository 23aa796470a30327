/*
 * Turns the engine's module catalogue, the graph's parameter descriptors and the host parameters
 * into one text and compares it with a stored listing. The text depends only on the tables and
 * their order, so a changed, moved, added or removed row shows up as a differing line or a
 * different length.
 */
#include "engine/catalogue/module_catalogue.hpp"
#include "fx/graph/descriptors.hpp"
#include "fx/core/node_kind.hpp"
#include "plugin/parameter_address.hpp"
#include "plugin/parameter_info.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// The three control tables as hosts, rig files and the graph see them, written
// out line by line and held against the listing taken before the tables were
// reorganised: ids, order, names, ranges, defaults, units and choice texts.
// TV_WRITE_CONTROL_TABLES=1 rewrites the listing (only for a deliberate change).
namespace {

// Hexadecimal floating point writes a double exactly, so even a change in the last bit of a range
// or default alters the text.
std::string hex(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

std::string engine_control_line(const tv::engine::ControlDescriptor& d) {
    std::ostringstream s;
    s << d.key << " \"" << d.label << "\" default=" << hex(d.default_value) << " off_at_default=" << d.off_at_default
      << " presentation=" << int(d.presentation);
    // A control that is not continuous is taken to be a choice, whose pointer is then used without
    // a check.
    if (const auto* c = d.continuous()) {
        s << " unit=" << int(c->unit) << " log=" << c->log << " bipolar=" << c->bipolar << " min=" << hex(c->min)
          << " max=" << hex(c->max);
    } else {
        s << " choices=";
        for (const auto& label : d.choice()->labels) s << "[" << label << "]";
    }
    return s.str();
}

std::string listing() {
    std::ostringstream s;
    s << "# engine module catalogue\n";
    for (const auto& kind : tv::engine::module_catalogue()) {
        s << "kind " << int(kind.kind) << " " << kind.key << " \"" << kind.name << "\" \"" << kind.description << "\" "
          << kind.colour << " stage=" << int(kind.stage) << " enabled=" << kind.default_enabled << "\n";
        for (const auto& c : kind.controls) s << "  " << engine_control_line(c) << "\n";
    }
    s << "# graph parameter descriptors\n";
    const auto rows = tv::fx::all_descriptor_rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& d = rows[i];
        // The node kind is looked up by the row's position, so this index must run over the rows
        // in table order.
        s << tv::fx::node_kind_name(tv::fx::descriptor_row_kind(i)) << " id=" << int(d.id) << " \"" << d.name
          << "\" unit=\"" << d.unit << "\" min=" << hex(d.min) << " max=" << hex(d.max)
          << " default=" << hex(d.default_value) << " smoothing=" << hex(d.smoothing_ms) << " integer=" << d.integer
          << "\n";
    }
    s << "# host parameters\n";
    // Host ids are walked from 0 to the count without gaps, and each is decoded into its address,
    // which pins the numbering as well as the texts.
    for (std::uint32_t id = 0; id < tv::plugin::host_parameter_count(); ++id) {
        const auto a = tv::plugin::ParameterAddress::from_id(id);
        s << id << " tag=" << int(a.tag) << " kind=" << int(a.kind) << " index=" << int(a.index) << " \""
          << tv::plugin::parameter_title(id) << "\" short=\"" << tv::plugin::parameter_short_title(id)
          << "\" units=\"" << tv::plugin::parameter_units(id) << "\" steps=" << tv::plugin::parameter_step_count(id)
          << " default=" << hex(tv::plugin::parameter_default_normalized(id))
          << " bypass=" << tv::plugin::parameter_is_bypass(id) << "\n";
    }
    return s.str();
}

TEST(ControlTables, EqualTheFrozenListing) {
    const std::string path = std::string(TV_PLUGIN_TEST_DATA_DIR) + "/control_tables.txt";
    const std::string now = listing();
    if (const char* w = std::getenv("TV_WRITE_CONTROL_TABLES"); w && std::string(w) == "1") {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is opened for reading below. A rewriting run then compares the listing with itself.
        std::ofstream(path, std::ios::binary) << now;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << path;
    std::stringstream frozen;
    frozen << in.rdbuf();
    // Line by line, so a failure names the first row that moved.
    std::istringstream a(frozen.str()), b(now);
    std::string la, lb;
    for (int line = 1;; ++line) {
        // Both sides are read before either result is tested. If one ends first the lengths differ
        // and the test stops; if both end together, all lines matched.
        const bool ga = static_cast<bool>(std::getline(a, la));
        const bool gb = static_cast<bool>(std::getline(b, lb));
        ASSERT_EQ(ga, gb) << "the listing's length changed at line " << line;
        if (!ga) break;
        ASSERT_EQ(la, lb) << "line " << line;
    }
}

}  // namespace
