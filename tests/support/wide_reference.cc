/*
 * Computes the expected output of a renumbering run independently of the program, and builds the
 * command line that requests the same run. WideRenumber first counts IDs across the chosen files,
 * then orders the retained ones and numbers them consecutively, and finally rewrites the records
 * with the new numbers. The print file, the table and the targets all draw on the same two maps,
 * one from old ID to count and one from old ID to new ID, so the second must be complete before
 * any text is made. WideArguments turns the same files and options into arguments.
 */
#include "tests/support/wide_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/support/reports.h"

namespace {

// A value right-aligned in a field one column wider than it, and never
// narrower than width.
std::string Wide(int64_t value, size_t width) {
  // The extra column guarantees a blank before the number even when it outgrows the field: 42 in
  // width 2 gives " 42", three characters.
  const std::string digits = std::to_string(value);
  return std::string(std::max(width, digits.size() + 1) - digits.size(), ' ') + digits;
}

size_t FieldWidth(int64_t largest, size_t least) {
  // Keeps room for a leading blank: a largest value of 1234567 with least 7 gives 8.
  return std::max(least, std::to_string(largest).size() + 1);
}

std::string Columns(int start, int end) {
  return std::to_string(start) + "-" + std::to_string(end);
}

}  // namespace

std::optional<int64_t> PlainWideField(const std::string& record, int start, int end) {
  std::string digits;
  // Columns count from 1 and both ends are included. A record that ends inside the field gives
  // only the digits it has.
  for (int c = start; c <= end && c <= static_cast<int>(record.size()); ++c) {
    const char ch = record[static_cast<size_t>(c - 1)];
    // Blanks are dropped wherever they stand, so "1 2" would read as 12.
    if (ch != ' ' && ch != '\t') digits += ch;
  }
  if (digits.empty()) return std::nullopt;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') {
      ADD_FAILURE() << "the reference reads only plain ID fields: [" << record << "]";
      return std::nullopt;
    }
  }
  // std::stoll throws when the digits exceed the int64_t range.
  return std::stoll(digits);
}

WideExpected WideRenumber(const std::vector<DataFile>& files, const WideOptions& o) {
  // Without an upper limit the largest int64_t stands in, so the range test needs no special case.
  const int64_t highest = o.highest.value_or(INT64_MAX);
  auto legal = [&](const std::optional<int64_t>& id) {
    return id.has_value() && *id >= o.lowest && *id <= highest;
  };
  std::map<int64_t, int64_t> count;  // occurrences, or links with isolate removal
  std::vector<int64_t> first_seen;
  auto occur = [&](int64_t id) {
    // The entry is made with 0 even when links are counted, so an ID without links still appears
    // in the table and can be removed as an isolate.
    if (count.emplace(id, 0).second) first_seen.push_back(id);
    if (!o.remove_isolates) ++count[id];
  };
  std::vector<std::vector<std::string>> records;
  for (const DataFile& f : files) records.push_back(Records(f.bytes));
  for (size_t f = 0; f < files.size(); ++f) {
    const int which = static_cast<int>(f) + 1;
    // A single file is always listed, whatever list_source says. With two, list_source 2 lists the
    // second only and 3 lists both.
    const bool listed = files.size() == 1 || o.list_source == which || o.list_source == 3;
    const bool link_file = o.remove_isolates && (files.size() == 1 || o.link_file == which);
    if (!listed && !link_file) continue;
    const Layout& l = files[f].layout;
    for (const std::string& r : records[f]) {
      const auto a = PlainWideField(r, l.start1, l.end1);
      const auto b = l.ids == 2 ? PlainWideField(r, l.start2, l.end2) : std::nullopt;
      if (legal(a)) occur(*a);
      if (legal(b)) occur(*b);
      // A link counts once for each end, so a record joining an ID to itself adds 2 to that ID.
      if (link_file && legal(a) && legal(b)) ++count[*a], ++count[*b];
    }
  }

  // The retained IDs in the run's order, and their new IDs.
  std::vector<int64_t> order;
  // The map iterates by ascending ID, which already gives the "old" order.
  for (const auto& [id, n] : count) {
    if (!o.remove_isolates || (n >= o.min_links && n <= o.max_links)) order.push_back(id);
  }
  if (o.order == "first-seen") {
    order.clear();
    for (int64_t id : first_seen) {
      const int64_t n = count[id];
      if (!o.remove_isolates || (n >= o.min_links && n <= o.max_links)) order.push_back(id);
    }
  } else if (o.order != "old") {
    // Stability matters: IDs with equal counts stay in ascending order. With counts 5:2, 7:3, 9:2,
    // "degree-desc" gives 7, 5, 9.
    std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
      return o.order == "degree-desc" ? count[a] > count[b] : count[a] < count[b];
    });
  }
  std::map<int64_t, int64_t> new_id;
  int64_t largest_old = 0, largest_count = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    // With first_new_id 10, three retained IDs get 10, 11 and 12.
    new_id[order[i]] = o.first_new_id + static_cast<int64_t>(i);
    largest_old = std::max(largest_old, order[i]);
    largest_count = std::max(largest_count, count[order[i]]);
  }
  const int64_t largest_new =
      order.empty() ? 0 : o.first_new_id + static_cast<int64_t>(order.size()) - 1;

  WideExpected e;
  e.print = FileBanner();
  for (size_t f = 0; f < files.size(); ++f) e.print += kLayoutLine;
  const size_t wn = FieldWidth(largest_new, 7), wo = FieldWidth(largest_old, 6),
               wc = FieldWidth(largest_count, 6);
  e.print += " (i" + std::to_string(wn) + ",i" + std::to_string(wo) + ",i" + std::to_string(wc) +
             ")\r\n";
  // The minimum widths 7, 6 and 6 keep these subtractions from going below zero, and the headings
  // end in the same columns as their numbers.
  e.print += std::string(wn - 3, ' ') + "NEW" + std::string(wo - 3, ' ') + "OLD" +
             std::string(wc - 5, ' ') + "COUNT\r\n";
  for (int64_t id : order) {
    e.print += Wide(new_id[id], wn) + Wide(id, wo) + Wide(count[id], wc) + "\r\n";
  }
  if (!order.empty() && o.remove_isolates) {
    e.print += "\r\n\r\n\r\n  Here are the nodes with less than" + Wide(o.min_links, 3) +
               " or more than" + Wide(o.max_links, 4) + " links.\r\n" +
               "  They will not be included in the new list of ID numbers or\r\n" +
               "  in the new data files.\r\n\r\n\r\n  Old ID#   no. links\r\n";
    // The widths depend on the largest removed values, so one pass finds them before another
    // prints the rows.
    int64_t removed = 0, largest_removed = 0, most_links = 0;
    for (const auto& [id, n] : count) {
      if (new_id.count(id)) continue;
      ++removed;
      largest_removed = std::max(largest_removed, id);
      most_links = std::max(most_links, n);
    }
    for (const auto& [id, n] : count) {
      if (new_id.count(id)) continue;
      e.print += " # " + Wide(id, FieldWidth(largest_removed, 6)) +
                 Wide(n, FieldWidth(most_links, 8)) + "\r\n";
    }
    e.print += "\r\n  " + std::to_string(removed) + (removed == 1 ? " node" : " nodes") +
               " of the data removed.\r\n";
  }
  e.table = "old\tnew\tcount\n";
  for (const auto& [id, n] : count) {
    // The lookup is guarded by count because operator[] would insert a removed ID, and the second
    // pass would then treat it as retained.
    e.table += std::to_string(id) + "\t" + (new_id.count(id) ? std::to_string(new_id[id]) : "") +
               "\t" + std::to_string(n) + "\n";
  }
  e.second_pass = !order.empty();
  if (!e.second_pass) return e;

  // Every file is rewritten here, including one that took no part in listing IDs.
  for (size_t f = 0; f < files.size(); ++f) {
    const Layout& l = files[f].layout;
    std::string target;
    for (const std::string& r : records[f]) {
      const auto a = PlainWideField(r, l.start1, l.end1);
      const auto b = l.ids == 2 ? PlainWideField(r, l.start2, l.end2) : std::nullopt;
      if (!legal(a) || !new_id.count(*a)) continue;
      // With two IDs per record both must be retained; a blank or removed second ID drops the
      // whole record.
      if (l.ids == 2 && (!legal(b) || !new_id.count(*b))) continue;
      std::string line = std::string(static_cast<size_t>(l.start1 - 1), ' ') +
                         Int(new_id[*a], l.end1 - l.start1 + 1);
      if (l.ids == 2) {
        // The columns between the two fields become blanks; text that stood there is not carried
        // over.
        line += std::string(static_cast<size_t>(l.start2 - l.end1 - 1), ' ') +
                Int(new_id[*b], l.end2 - l.start2 + 1);
      }
      if (l.kept > 0) {
        // The last ID column, counted from 1, is also the index of the character after it: with
        // end2 10 and kept 11, columns 11 to 21 are taken. Short text is padded to the full
        // length.
        const size_t from = static_cast<size_t>(l.ids == 2 ? l.end2 : l.end1);
        std::string kept = from < r.size() ? r.substr(from, static_cast<size_t>(l.kept)) : "";
        kept.resize(static_cast<size_t>(l.kept), ' ');
        line += kept;
      }
      target += line + "\r\n";
    }
    e.targets.push_back(target);
  }
  return e;
}

std::vector<std::string> WideArguments(const std::vector<DataFile>& files, const WideOptions& o,
                                       const std::string& print, const std::string& table_name) {
  std::vector<std::string> args = {"--print", print, "--table", table_name, "--lowest",
                                   std::to_string(o.lowest), "--first-new-id",
                                   std::to_string(o.first_new_id), "--order", o.order};
  if (o.highest) args.insert(args.end(), {"--highest", std::to_string(*o.highest)});
  // One row per file, so at most two files can be passed.
  const char* const names[2][5] = {
      {"--data", "--target", "--first-id", "--second-id", "--keep"},
      {"--secondary", "--secondary-target", "--secondary-first-id", "--secondary-second-id",
       "--secondary-keep"}};
  for (size_t f = 0; f < files.size(); ++f) {
    const Layout& l = files[f].layout;
    args.insert(args.end(), {names[f][0], files[f].name, names[f][1], files[f].target,
                             names[f][2], Columns(l.start1, l.end1), names[f][4],
                             std::to_string(l.kept)});
    if (l.ids == 2) args.insert(args.end(), {names[f][3], Columns(l.start2, l.end2)});
  }
  if (files.size() == 2) {
    const char* const sources[] = {"primary", "secondary", "both"};
    // list_source must be 1 to 3, as it indexes the array after subtracting 1.
    args.insert(args.end(), {"--list-from", sources[o.list_source - 1]});
  }
  if (o.remove_isolates) {
    args.insert(args.end(), {"--isolates", std::to_string(o.min_links) + "-" +
                                               std::to_string(o.max_links),
                             "--link-file", o.link_file == 1 ? "primary" : "secondary"});
  }
  return args;
}
